/*
===========================================================================
Vexmor GLSL source
Copyright (C) the Vexmor contributors

This file is part of Vexmor and is distributed under the terms of the
licence that covers the whole Vexmor source tree.
===========================================================================
*/

/* blurY_fp.glsl */

uniform sampler2D u_ColorMap;
uniform float u_DeformMagnitude;
uniform vec2 u_TexScale;

DECLARE_OUTPUT(vec4)

// Binomial weights 1, 6, 15, 20, 15, 6, 1, which sum to 64.
void main()
{
	vec2 st = gl_FragCoord.st * u_TexScale;
	vec2 offset = vec2(0.0, u_TexScale.y) * u_DeformMagnitude;

	vec4 sum = texture2D(u_ColorMap, st - 3.0 * offset);
	sum += 6.0 * texture2D(u_ColorMap, st - 2.0 * offset);
	sum += 15.0 * texture2D(u_ColorMap, st - offset);
	sum += 20.0 * texture2D(u_ColorMap, st);
	sum += 15.0 * texture2D(u_ColorMap, st + offset);
	sum += 6.0 * texture2D(u_ColorMap, st + 2.0 * offset);
	sum += texture2D(u_ColorMap, st + 3.0 * offset);

	outputColor = sum / 64.0;
}
