/*
===========================================================================
Vexmor GLSL source
Copyright (C) the Vexmor contributors

This file is part of Vexmor and is distributed under the terms of the
licence that covers the whole Vexmor source tree.
===========================================================================
*/

/* fogGlobal_fp.glsl */

uniform sampler2D u_ColorMap;
uniform sampler2D u_DepthMap;
uniform vec3 u_ViewOrigin;
uniform mat4 u_ViewMatrix;
uniform mat4 u_UnprojectMatrix;
uniform float u_InverseLightFactor;
uniform vec4 u_Color;
uniform vec4 u_FogDistanceVector;

DECLARE_OUTPUT(vec4)

void main()
{
	vec2 st = gl_FragCoord.st / r_FBufSize;
	float depth = texture2D(u_DepthMap, st).r;

	// The world position of what the pixel shows.
	vec4 position = u_UnprojectMatrix * vec4(gl_FragCoord.xy, depth, 1.0);
	position.xyz /= position.w;

	// The distance from the viewer gives the fog image's column. A global fog has no surface:
	// the viewer is always inside, so every ray is fogged over its whole length, the image's
	// full-fog row.
	float s = dot(position.xyz - u_ViewOrigin, u_FogDistanceVector.xyz) + u_FogDistanceVector.w;
	const float kFullFogRow = 31.0 / 32.0;
	vec4 color = texture2D(u_ColorMap, vec2(s, kFullFogRow));
	color.rgb *= u_Color.rgb * u_InverseLightFactor;
	color.a *= u_Color.a;
	outputColor = color;
}
