/*
===========================================================================
Vexmor GLSL source
Copyright (C) the Vexmor contributors

This file is part of Vexmor and is distributed under the terms of the
licence that covers the whole Vexmor source tree.
===========================================================================
*/

/* fxaa3_11_fp.glsl: Vexmor's own fast approximate anti-aliasing, with the interface that
fxaa_fp.glsl calls. */

// Configuration: the PC path, quality preset 12, luma taken from green.
#define FXAA_PC 1
#define FXAA_QUALITY_PRESET 12
#define FXAA_GREEN_AS_LUMA 1
#if __VERSION__ == 120
	#define FXAA_GLSL_120 1
	#define FXAA_GLSL_130 0
#else
	#define FXAA_GLSL_120 0
	#define FXAA_GLSL_130 1
#endif
#if defined(HAVE_ARB_gpu_shader5) || defined(HAVE_NV_gpu_shader5)
	#define FXAA_GATHER 1
#else
	#define FXAA_GATHER 0
#endif

#if FXAA_GLSL_130
	#define FxaaTexTop(t, p) textureLod(t, p, 0.0)
#else
	#define FxaaTexTop(t, p) texture2D(t, p)
#endif

// Preset 12 searches along an edge in five steps of growing length.
#define FXAA_SEARCH_STEPS 5

float FxaaSearchStep(int i)
{
	if (i == 0)
		return 1.0;
	if (i == 1)
		return 1.5;
	if (i == 2)
		return 2.0;
	if (i == 3)
		return 4.0;
	return 12.0;
}

float FxaaLuma(vec4 rgba)
{
	return rgba.y;
}

float FxaaLumaAt(sampler2D tex, vec2 pos)
{
	return FxaaLuma(FxaaTexTop(tex, pos));
}

// Walks from the edge point along the edge until the luma changes by more than a quarter of
// the gradient; returns the distance walked.
float FxaaEdgeDistance(sampler2D tex, vec2 start, vec2 along, float edgeLuma, float gradient)
{
	vec2 pos = start;
	float walked = 0.0;
	// A bound the compiler cannot fold keeps this a loop: unrolled, llvmpipe would read all
	// its steps for every pixel, as it runs both sides of a branch; as a loop it stops once
	// every pixel of a block has found its edge's end, or was never on an edge.
	int steps = FXAA_SEARCH_STEPS + int(gl_FragCoord.x < 0.0);
	for (int i = 0; i < steps; i++) {
		float stepLength = FxaaSearchStep(i);
		pos += along * stepLength;
		walked += stepLength;
		if (abs(FxaaLumaAt(tex, pos) - edgeLuma) >= gradient)
			break;
	}
	return walked;
}

// pos: centre of the pixel in texture coordinates; rcpFrame: 1 / the frame size; subpix:
// amount of sub-pixel smoothing; edgeThreshold: contrast to the brightest neighbour that
// makes an edge; edgeThresholdMin: contrast below which dark areas are left alone.
vec4 FxaaPixelShader(vec2 pos, sampler2D tex, vec2 rcpFrame, float subpix, float edgeThreshold, float edgeThresholdMin)
{
	vec4 rgbyM = FxaaTexTop(tex, pos);
	float lumaM = FxaaLuma(rgbyM);

#if FXAA_GATHER
	// Each gather takes the green of the 2x2 texels around a texel corner.
	vec4 lumaSW = textureGather(tex, pos - 0.5 * rcpFrame, 1);
	vec4 lumaNE = textureGather(tex, pos + 0.5 * rcpFrame, 1);
	float lumaW = lumaSW.x;
	float lumaS = lumaSW.z;
	float lumaN = lumaNE.x;
	float lumaE = lumaNE.z;
	float lumaCornerSW = lumaSW.w;
	float lumaCornerNE = lumaNE.y;
#else
	float lumaW = FxaaLumaAt(tex, pos + vec2(-1.0, 0.0) * rcpFrame);
	float lumaS = FxaaLumaAt(tex, pos + vec2(0.0, -1.0) * rcpFrame);
	float lumaN = FxaaLumaAt(tex, pos + vec2(0.0, 1.0) * rcpFrame);
	float lumaE = FxaaLumaAt(tex, pos + vec2(1.0, 0.0) * rcpFrame);
	float lumaCornerSW = FxaaLumaAt(tex, pos + vec2(-1.0, -1.0) * rcpFrame);
	float lumaCornerNE = FxaaLumaAt(tex, pos + vec2(1.0, 1.0) * rcpFrame);
#endif

	float lumaMax = max(max(max(lumaN, lumaS), max(lumaE, lumaW)), lumaM);
	float lumaMin = min(min(min(lumaN, lumaS), min(lumaE, lumaW)), lumaM);
	float range = lumaMax - lumaMin;
	if (range < max(edgeThresholdMin, lumaMax * edgeThreshold))
		return rgbyM;

	// The two corners only the edge's direction needs, read once the pixel is on an edge.
	float lumaCornerNW = FxaaLumaAt(tex, pos + vec2(-1.0, 1.0) * rcpFrame);
	float lumaCornerSE = FxaaLumaAt(tex, pos + vec2(1.0, -1.0) * rcpFrame);

	float edgeHorizontal = 2.0 * abs(lumaN + lumaS - 2.0 * lumaM) + abs(lumaCornerNE + lumaCornerSE - 2.0 * lumaE)
		+ abs(lumaCornerNW + lumaCornerSW - 2.0 * lumaW);
	float edgeVertical = 2.0 * abs(lumaE + lumaW - 2.0 * lumaM) + abs(lumaCornerNE + lumaCornerNW - 2.0 * lumaN)
		+ abs(lumaCornerSE + lumaCornerSW - 2.0 * lumaS);
	bool horizontal = edgeHorizontal >= edgeVertical;

	// Sub-pixel aliasing: how far the pixel stands out from its neighbourhood.
	float lumaAverage = (2.0 * (lumaN + lumaS + lumaE + lumaW) + lumaCornerNW + lumaCornerNE + lumaCornerSW + lumaCornerSE) / 12.0;
	float subpixA = clamp(abs(lumaAverage - lumaM) / range, 0.0, 1.0);
	float subpixB = (-2.0 * subpixA + 3.0) * subpixA * subpixA;
	float subpixBlend = subpixB * subpixB * subpix;

	float lumaPositive = horizontal ? lumaN : lumaE;
	float lumaNegative = horizontal ? lumaS : lumaW;
	float gradientPositive = abs(lumaPositive - lumaM);
	float gradientNegative = abs(lumaNegative - lumaM);
	vec2 across = horizontal ? vec2(0.0, rcpFrame.y) : vec2(rcpFrame.x, 0.0);
	float lumaOther = lumaPositive;
	if (gradientNegative > gradientPositive) {
		across = -across;
		lumaOther = lumaNegative;
	}
	vec2 along = horizontal ? vec2(rcpFrame.x, 0.0) : vec2(0.0, rcpFrame.y);

	vec2 edgePos = pos + 0.5 * across;
	float edgeLuma = 0.5 * (lumaM + lumaOther);
	float gradient = 0.25 * max(gradientPositive, gradientNegative);
	float distancePositive = FxaaEdgeDistance(tex, edgePos, along, edgeLuma, gradient);
	float distanceNegative = FxaaEdgeDistance(tex, edgePos, -along, edgeLuma, gradient);

	float edgeBlend = 0.5 - min(distancePositive, distanceNegative) / (distancePositive + distanceNegative);
	float blend = max(edgeBlend, subpixBlend);
	return vec4(FxaaTexTop(tex, pos + blend * across).rgb, rgbyM.a);
}
