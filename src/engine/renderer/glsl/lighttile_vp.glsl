/*
===========================================================================
Vexmor GLSL source
Copyright (C) the Vexmor contributors

This file is part of Vexmor and is distributed under the terms of the
licence that covers the whole Vexmor source tree.
===========================================================================
*/

/* lighttile_vp.glsl */

IN vec2 attr_Position;
IN vec2 attr_TexCoord0;

OUT(smooth) vec2 vPosition;
OUT(smooth) vec2 vTexCoord;

void main()
{
	gl_Position = vec4(attr_Position, 0.0, 1.0);
	// One texel per tile: the pass draws with program point sizes.
	gl_PointSize = 1.0;
	vPosition = attr_Position;
	vTexCoord = attr_TexCoord0;
}
