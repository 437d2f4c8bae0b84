/*
===========================================================================
Vexmor GLSL source
Copyright (C) the Vexmor contributors

This file is part of Vexmor and is distributed under the terms of the
licence that covers the whole Vexmor source tree.
===========================================================================
*/

/* vertexSkinning_vp.glsl */

#if defined(USE_VERTEX_SKINNING)
IN vec4 attr_BoneFactors;

// Per bone a rotation quaternion, then a translation with the scale in w.
uniform vec4 u_Bones[2 * MAX_GLSL_BONES];

void VertexFetch(out vec4 position, out localBasis LB, out vec4 color, out vec2 texCoord, out vec2 lmCoord)
{
	// Per component: the integer part over 256 is the weight in 255ths, the fraction times
	// 512 is twice the bone index.
	vec4 integral = floor(attr_BoneFactors);
	vec4 weights = floor(integral / 256.0) / 255.0;
	vec4 indexes = floor((attr_BoneFactors - integral) * 512.0 + 0.5);

	localBasis inLB;
	QTangentToLocalBasis(attr_QTangent, inLB);

	position = vec4(0.0, 0.0, 0.0, 1.0);
	LB.normal = vec3(0.0);
	LB.tangent = vec3(0.0);
	LB.binormal = vec3(0.0);
	for (int i = 0; i < 4; i++) {
		int bone = int(indexes[i]);
		vec4 quat = u_Bones[bone];
		vec4 transScale = u_Bones[bone + 1];
		position.xyz += weights[i] * (QuatTransVec(quat, attr_Position) * transScale.w + transScale.xyz);
		LB.normal += weights[i] * QuatTransVec(quat, inLB.normal);
		LB.tangent += weights[i] * QuatTransVec(quat, inLB.tangent);
		LB.binormal += weights[i] * QuatTransVec(quat, inLB.binormal);
	}
	LB.normal = normalize(LB.normal);
	LB.tangent = normalize(LB.tangent);
	LB.binormal = normalize(LB.binormal);

	color = attr_Color;
	texCoord = attr_TexCoord0.xy;
	lmCoord = attr_TexCoord0.zw;
}
#endif
