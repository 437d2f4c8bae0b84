/*
===========================================================================
Vexmor GLSL source
Copyright (C) the Vexmor contributors

This file is part of Vexmor and is distributed under the terms of the
licence that covers the whole Vexmor source tree.
===========================================================================
*/

/* debugShadowMap_fp.glsl */

uniform sampler2D u_CurrentMap;

IN(smooth) vec2 var_TexCoord;

DECLARE_OUTPUT(vec4)

void main()
{
	vec4 shadowMoments = texture2D(u_CurrentMap, var_TexCoord);

#if defined(EVSM)
#if defined(r_EVSMPostProcess)
	// Plain depth: the moments are made later from it.
	float depth = shadowMoments.r;
#else
	// The positive exponential moment, turned back into depth: the fill warps it from
	// [-1, 0].
	float depth = log(max(shadowMoments.r, 1e-30)) / r_EVSMExponents.x + 1.0;
#endif
#elif defined(ESM) || defined(VSM)
#if defined(HAVE_ARB_texture_rg)
	float depth = shadowMoments.r;
#else
	// Without two-channel textures the depth sits in alpha.
	float depth = shadowMoments.a;
#endif
#else
	float depth = shadowMoments.r;
#endif

	outputColor = vec4(depth, depth, depth, 1.0);
}
