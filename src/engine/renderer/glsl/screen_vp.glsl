/*
===========================================================================
Vexmor GLSL source
Copyright (C) the Vexmor contributors

This file is part of Vexmor and is distributed under the terms of the
licence that covers the whole Vexmor source tree.
===========================================================================
*/

/* screen_vp.glsl */

IN vec3 attr_Position;
IN vec4 attr_Color;

uniform mat4 u_ModelViewProjectionMatrix;

OUT(smooth) vec4 var_Color;

void main()
{
#insert material_vp

	gl_Position = u_ModelViewProjectionMatrix * vec4(attr_Position, 1.0);
	var_Color = attr_Color;
}
