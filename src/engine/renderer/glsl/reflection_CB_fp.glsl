/*
===========================================================================
Vexmor GLSL source
Copyright (C) the Vexmor contributors

This file is part of Vexmor and is distributed under the terms of the
licence that covers the whole Vexmor source tree.
===========================================================================
*/

/* reflection_CB_fp.glsl */

// Stand-in until the back end gives these inputs their meaning: it declares the interface
// and writes a plain result.
#define REFLECTION_CB_GLSL

uniform samplerCube u_ColorMapCube;
uniform vec3 u_ViewOrigin;
uniform float u_InverseLightFactor;

IN(smooth) vec3 var_Position;
IN(smooth) vec2 var_TexCoords;
IN(smooth) vec3 var_Normal;

DECLARE_OUTPUT(vec4)

#insert reliefMapping_fp

void main()
{
#insert material_fp

	outputColor = textureCube(u_ColorMapCube, reflect(normalize(var_Position - u_ViewOrigin), vec3(0.0, 0.0, 1.0)));
}
