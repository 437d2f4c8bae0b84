/*
===========================================================================
Vexmor GLSL source
Copyright (C) the Vexmor contributors

This file is part of Vexmor and is distributed under the terms of the
licence that covers the whole Vexmor source tree.
===========================================================================
*/

/* screen_fp.glsl */

#define SCREEN_GLSL

uniform sampler2D u_CurrentMap;

IN(smooth) vec4 var_Color;

DECLARE_OUTPUT(vec4)

void main()
{
#insert material_fp

	outputColor = texture2D(u_CurrentMap, gl_FragCoord.st / r_FBufSize) * var_Color;
}
