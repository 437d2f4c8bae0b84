/*
===========================================================================
Vexmor GLSL source
Copyright (C) the Vexmor contributors

This file is part of Vexmor and is distributed under the terms of the
licence that covers the whole Vexmor source tree.
===========================================================================
*/

/* vertexAnimation_vp.glsl */

#if defined(USE_VERTEX_ANIMATION)
IN vec3 attr_Position2;
IN vec4 attr_QTangent2;

uniform float u_VertexInterpolation;

// Key frame positions are stored scaled down by 512.
void VertexFetch(out vec4 position, out localBasis LB, out vec4 color, out vec2 texCoord, out vec2 lmCoord)
{
	localBasis first;
	localBasis second;
	QTangentToLocalBasis(attr_QTangent, first);
	QTangentToLocalBasis(attr_QTangent2, second);

	position = vec4(512.0 * mix(attr_Position, attr_Position2, u_VertexInterpolation), 1.0);
	LB.normal = normalize(mix(first.normal, second.normal, u_VertexInterpolation));
	LB.tangent = normalize(mix(first.tangent, second.tangent, u_VertexInterpolation));
	LB.binormal = normalize(mix(first.binormal, second.binormal, u_VertexInterpolation));

	color = attr_Color;
	texCoord = attr_TexCoord0.xy;
	lmCoord = attr_TexCoord0.zw;
}
#endif
