/*
===========================================================================
Vexmor GLSL source
Copyright (C) the Vexmor contributors

This file is part of Vexmor and is distributed under the terms of the
licence that covers the whole Vexmor source tree.
===========================================================================
*/

/* vertexSimple_vp.glsl */

// Every vertex fetch reads these; the skinning and animation pieces add their own inputs.
IN vec3 attr_Position;
IN vec4 attr_TexCoord0;
IN vec4 attr_QTangent;
IN vec4 attr_Color;

struct localBasis {
	vec3 normal;
	vec3 tangent;
	vec3 binormal;
};

vec3 QuatTransVec(in vec4 quat, in vec3 vec)
{
	vec3 tmp = 2.0 * cross(quat.xyz, vec);
	return vec + quat.w * tmp + cross(quat.xyz, tmp);
}

// A negative w marks a mirrored frame, whose tangent was turned around before packing: the
// rotation gives it back reversed, and the binormal, normal x tangent, is mirrored too.
void QTangentToLocalBasis(in vec4 qtangent, out localBasis LB)
{
	float mirror = qtangent.w < 0.0 ? -1.0 : 1.0;
	LB.normal = QuatTransVec(qtangent, vec3(0.0, 0.0, 1.0));
	LB.tangent = QuatTransVec(qtangent, vec3(1.0, 0.0, 0.0)) * mirror;
	LB.binormal = cross(LB.normal, LB.tangent) * mirror;
}

#if !defined(USE_VERTEX_ANIMATION) && !defined(USE_VERTEX_SKINNING)
void VertexFetch(out vec4 position, out localBasis LB, out vec4 color, out vec2 texCoord, out vec2 lmCoord)
{
	position = vec4(attr_Position, 1.0);
	QTangentToLocalBasis(attr_QTangent, LB);
	color = attr_Color;
	texCoord = attr_TexCoord0.xy;
	lmCoord = attr_TexCoord0.zw;
}
#endif
