/*
===========================================================================
Vexmor GLSL source
Copyright (C) the Vexmor contributors

This file is part of Vexmor and is distributed under the terms of the
licence that covers the whole Vexmor source tree.
===========================================================================
*/

/* fogBrume3_fp.glsl */

#define FOGBRUME3_GLSL

uniform sampler2D u_ColorMap;
uniform float u_InverseLightFactor;

IN(smooth) vec2 var_TexCoords;
IN(smooth) vec4 var_Color;

DECLARE_OUTPUT(vec4)

void main()
{
#insert material_fp

	// The fog image gives how much fog, the colour what fog.
	vec4 color = texture2D(u_ColorMap, var_TexCoords) * var_Color;
	color.rgb *= u_InverseLightFactor;
	outputColor = color;
}
