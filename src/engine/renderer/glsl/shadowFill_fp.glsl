/*
===========================================================================
Vexmor GLSL source
Copyright (C) the Vexmor contributors

This file is part of Vexmor and is distributed under the terms of the
licence that covers the whole Vexmor source tree.
===========================================================================
*/

/* shadowFill_fp.glsl */

// Stand-in until the back end gives these inputs their meaning: it declares the interface
// and writes a plain result.
uniform sampler2D u_ColorMap;
uniform float u_AlphaThreshold;
uniform vec3 u_LightOrigin;
uniform float u_LightRadius;

IN(smooth) vec3 var_Position;
IN(smooth) vec2 var_TexCoords;
IN(smooth) vec4 var_Color;

DECLARE_OUTPUT(vec4)

void main()
{
	outputColor = vec4(distance(var_Position, u_LightOrigin) / u_LightRadius);
}
