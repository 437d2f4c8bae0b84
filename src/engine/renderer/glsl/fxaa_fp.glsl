/*
===========================================================================
Vexmor GLSL source
Copyright (C) the Vexmor contributors

This file is part of Vexmor and is distributed under the terms of the
licence that covers the whole Vexmor source tree.
===========================================================================
*/

/* fxaa_fp.glsl */

uniform sampler2D u_ColorMap;

DECLARE_OUTPUT(vec4)

#insert fxaa3_11_fp

void main()
{
	outputColor = FxaaPixelShader(gl_FragCoord.st / r_FBufSize, u_ColorMap, 1.0 / r_FBufSize, 0.75, 0.166, 0.0625);
}
