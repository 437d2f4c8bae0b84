/*
===========================================================================
Vexmor GLSL source
Copyright (C) the Vexmor contributors

This file is part of Vexmor and is distributed under the terms of the
licence that covers the whole Vexmor source tree.
===========================================================================
*/

/* refraction_C_fp.glsl */

// No program uses this source; it stays in the table with its interface.
uniform samplerCube u_ColorMap;
uniform vec3 u_ViewOrigin;
uniform float u_RefractionIndex;
uniform float u_FresnelPower;
uniform float u_FresnelScale;
uniform float u_FresnelBias;

IN(smooth) vec3 var_Position;
IN(smooth) vec3 var_Normal;

DECLARE_OUTPUT(vec4)

void main()
{
	vec3 incident = normalize(var_Position - u_ViewOrigin);
	vec3 normal = normalize(var_Normal);
	float fresnel = clamp(u_FresnelBias + pow(1.0 - dot(-incident, normal), u_FresnelPower) * u_FresnelScale, 0.0, 1.0);
	vec4 reflectColor = textureCube(u_ColorMap, reflect(incident, normal));
	vec4 refractColor = textureCube(u_ColorMap, refract(incident, normal, u_RefractionIndex));
	outputColor = mix(refractColor, reflectColor, fresnel);
}
