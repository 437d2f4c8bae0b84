/*
===========================================================================
Vexmor GLSL source
Copyright (C) the Vexmor contributors

This file is part of Vexmor and is distributed under the terms of the
licence that covers the whole Vexmor source tree.
===========================================================================
*/

/* reliefMapping_fp.glsl */

// Stand-in until the back end gives these inputs their meaning: it declares the interface
// and writes a plain result.
#define RELIEFMAPPING_GLSL

uniform sampler2D u_NormalMap;
uniform sampler2D u_HeightMap;
uniform vec3 u_NormalScale;
uniform float u_ReliefDepthScale;
uniform float u_ReliefOffsetBias;

vec3 NormalInTangentSpace(vec2 texNormal)
{
	return vec3(0.0, 0.0, 1.0);
}

vec2 ReliefTexOffset(vec2 rayStartTexCoords, vec3 viewDir, mat3 tangentToWorldMatrix)
{
	return vec2(0.0);
}
