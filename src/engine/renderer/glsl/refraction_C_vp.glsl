/*
===========================================================================
Vexmor GLSL source
Copyright (C) the Vexmor contributors

This file is part of Vexmor and is distributed under the terms of the
licence that covers the whole Vexmor source tree.
===========================================================================
*/

/* refraction_C_vp.glsl */

// No program uses this source; it stays in the table with its interface.
IN vec3 attr_Position;
IN vec3 attr_Normal;
#if defined(r_vertexSkinning)
IN vec4 attr_BoneIndexes;
IN vec4 attr_BoneWeights;
uniform bool u_VertexSkinning;
uniform mat4 u_BoneMatrix[MAX_GLSL_BONES];
#endif

uniform mat4 u_ModelMatrix;
uniform mat4 u_ModelViewProjectionMatrix;

OUT(smooth) vec3 var_Position;
OUT(smooth) vec3 var_Normal;

void main()
{
	vec4 position = vec4(attr_Position, 1.0);
	vec3 normal = attr_Normal;
#if defined(r_vertexSkinning)
	if (u_VertexSkinning) {
		mat4 boneMatrix = u_BoneMatrix[int(attr_BoneIndexes.x)] * attr_BoneWeights.x;
		position = boneMatrix * vec4(attr_Position, 1.0);
		normal = mat3(boneMatrix) * attr_Normal;
	}
#endif
	gl_Position = u_ModelViewProjectionMatrix * position;
	var_Position = (u_ModelMatrix * position).xyz;
	var_Normal = (u_ModelMatrix * vec4(normal, 0.0)).xyz;
}
