/*
===========================================================================
Vexmor GLSL source
Copyright (C) the Vexmor contributors

This file is part of Vexmor and is distributed under the terms of the
licence that covers the whole Vexmor source tree.
===========================================================================
*/

/* heatHaze_fp.glsl */

// Stand-in until the back end gives these inputs their meaning: it declares the interface
// and writes a plain result.
#define HEATHAZE_GLSL

uniform sampler2D u_CurrentMap;
uniform float u_AlphaThreshold;

IN(smooth) vec2 var_TexCoords;
IN(smooth) float var_Deform;

DECLARE_OUTPUT(vec4)

#insert reliefMapping_fp

void main()
{
#insert material_fp

	outputColor = texture2D(u_CurrentMap, gl_FragCoord.st / r_FBufSize);
}
