/*
===========================================================================
Vexmor GLSL source
Copyright (C) the Vexmor contributors

This file is part of Vexmor and is distributed under the terms of the
licence that covers the whole Vexmor source tree.
===========================================================================
*/

/* skybox_fp.glsl */

// Stand-in until the back end gives these inputs their meaning: it declares the interface
// and writes a plain result.
#define SKYBOX_GLSL

uniform samplerCube u_ColorMapCube;
uniform sampler2D u_CloudMap;
uniform mat4 u_TextureMatrix;
uniform vec3 u_ViewOrigin;
uniform float u_CloudHeight;
uniform bool u_UseCloudMap;
uniform float u_AlphaThreshold;
uniform float u_InverseLightFactor;

IN(smooth) vec3 var_Position;

DECLARE_OUTPUT(vec4)

void main()
{
#insert material_fp

	outputColor = textureCube(u_ColorMapCube, var_Position) * u_InverseLightFactor;
}
