/*
===========================================================================
Vexmor GLSL source
Copyright (C) the Vexmor contributors

This file is part of Vexmor and is distributed under the terms of the
licence that covers the whole Vexmor source tree.
===========================================================================
*/

/* depthtile1_vp.glsl */

IN vec3 attr_Position;

uniform mat4 u_ModelViewProjectionMatrix;
uniform vec3 u_zFar;

OUT(flat) vec3 unprojectionParams;

void main()
{
	// View depth = x / (depth * y - z) for a window depth in [0, 1].
	unprojectionParams.x = -r_zNear * u_zFar.z;
	unprojectionParams.y = u_zFar.z - r_zNear;
	unprojectionParams.z = u_zFar.z;
	gl_Position = u_ModelViewProjectionMatrix * vec4(attr_Position, 1.0);
}
