/*
===========================================================================
Vexmor GLSL source
Copyright (C) the Vexmor contributors

This file is part of Vexmor and is distributed under the terms of the
licence that covers the whole Vexmor source tree.
===========================================================================
*/

/* shadowFill_fp.glsl */

uniform sampler2D u_ColorMap;
uniform float u_AlphaThreshold;
uniform vec3 u_LightOrigin;
uniform float u_LightRadius;

IN(smooth) vec3 var_Position;
IN(smooth) vec2 var_TexCoords;
IN(smooth) vec4 var_Color;

DECLARE_OUTPUT(vec4)

// The threshold is the one u_AlphaThreshold::SetUniform_AlphaTest gives: alpha fails when it
// lies within 1 of the threshold's opposite, so 1.5 keeps every texel.
bool AlphaTestFails(float alpha)
{
	return abs(alpha + u_AlphaThreshold) <= 1.0;
}

// The depth a map keeps, 0 at the light to 1 at its reach: the window depth of the sun's
// orthographic maps, the distance from the light over its radius for the others. A map is
// cleared to 1, the farthest depth, so that what no caster reached reads as lit.
float ShadowDepth()
{
#if defined(LIGHT_DIRECTIONAL)
	return gl_FragCoord.z;
#else
	return distance(var_Position, u_LightOrigin) / u_LightRadius;
#endif
}

#if defined(EVSM) && !defined(r_EVSMPostProcess)
// Both exponential warps of the depth, and their squares. The depth is taken onto [-1, 0]
// first: the farthest depth then warps to 1 in the positive moment, the clear colour's value,
// and the negative moment stays below the clear's 1 everywhere, so that an untouched texel
// reads as lit in both.
vec4 ExponentialMoments(float depth)
{
	float warped = depth - 1.0;
	float positive = exp(r_EVSMExponents.x * warped);
	float negative = -exp(-r_EVSMExponents.y * warped);
	return vec4(positive, positive * positive, negative, negative * negative);
}
#endif

void main()
{
	vec4 color = texture2D(u_ColorMap, var_TexCoords);
	if (AlphaTestFails(color.a))
		discard;

	float depth = ShadowDepth();

#if defined(EVSM)
#if defined(r_EVSMPostProcess)
	// The moments are made from the plain depth afterwards.
	outputColor = vec4(depth, 0.0, 0.0, 0.0);
#else
	outputColor = ExponentialMoments(depth);
#endif
#elif defined(VSM)
	// The mean and mean square, which the lighting's filtering turns into a variance.
	vec4 moments = vec4(depth, depth * depth, 0.0, 0.0);
#if defined(VSM_CLAMP)
	// Formats that clamp to [0, 1] keep them halved about a half.
	moments = moments * 0.5 + 0.5;
#endif
#if !defined(HAVE_ARB_texture_rg)
	// A luminance-alpha map keeps the mean square in alpha.
	moments.a = moments.g;
#endif
	outputColor = moments;
#else
	// ESM: the depth itself, in alpha too where there are no two-channel formats.
	outputColor = vec4(depth, 0.0, 0.0, depth);
#endif
}
