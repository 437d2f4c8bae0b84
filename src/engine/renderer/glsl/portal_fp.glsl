/*
===========================================================================
Vexmor GLSL source
Copyright (C) the Vexmor contributors

This file is part of Vexmor and is distributed under the terms of the
licence that covers the whole Vexmor source tree.
===========================================================================
*/

/* portal_fp.glsl */

uniform sampler2D u_CurrentMap;
uniform float u_InversePortalRange;

IN(smooth) vec3 var_Position;
IN(smooth) vec4 var_Color;
IN(smooth) vec2 var_TexCoords;

DECLARE_OUTPUT(vec4)

void main()
{
	vec4 color = texture2D(u_CurrentMap, gl_FragCoord.st / r_FBufSize) * var_Color;
	// The portal fades in with distance.
	color.a = clamp(length(var_Position) * u_InversePortalRange, 0.0, 1.0);
	outputColor = color;
}
