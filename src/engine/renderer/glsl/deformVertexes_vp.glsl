/*
===========================================================================
Vexmor GLSL source
Copyright (C) the Vexmor contributors

This file is part of Vexmor and is distributed under the terms of the
licence that covers the whole Vexmor source tree.
===========================================================================
*/

/* deformVertexes_vp.glsl */

// A separate shader object: its body is the DEFORM_STEPS sequence defined in front of it.
// Each step is a macro of three numbers. LOAD steps fill the work vector, the wave steps
// turn it into a weight, MODIFY steps add (a + b * weight) * work to the vertex.

float DeformHash(vec4 p)
{
	return fract(sin(dot(p, vec4(12.9898, 78.233, 37.719, 4.1414))) * 43758.5453);
}

float DeformNoiseSlice(vec3 i, vec3 f, float w)
{
	float x00 = mix(DeformHash(vec4(i, w)), DeformHash(vec4(i + vec3(1.0, 0.0, 0.0), w)), f.x);
	float x10 = mix(DeformHash(vec4(i + vec3(0.0, 1.0, 0.0), w)), DeformHash(vec4(i + vec3(1.0, 1.0, 0.0), w)), f.x);
	float x01 = mix(DeformHash(vec4(i + vec3(0.0, 0.0, 1.0), w)), DeformHash(vec4(i + vec3(1.0, 0.0, 1.0), w)), f.x);
	float x11 = mix(DeformHash(vec4(i + vec3(0.0, 1.0, 1.0), w)), DeformHash(vec4(i + vec3(1.0, 1.0, 1.0), w)), f.x);
	return mix(mix(x00, x10, f.y), mix(x01, x11, f.y), f.z);
}

// Smooth value noise in four dimensions, from -1 to 1.
float DeformNoise(vec4 p)
{
	vec4 i = floor(p);
	vec4 f = fract(p);
	f = f * f * (3.0 - 2.0 * f);
	return 2.0 * mix(DeformNoiseSlice(i.xyz, f.xyz, i.w), DeformNoiseSlice(i.xyz, f.xyz, i.w + 1.0), f.w) - 1.0;
}

float DeformTriangle(float x)
{
	return 1.0 - 4.0 * abs(fract(x + 0.25) - 0.5);
}

#define DEFORM_TWO_PI 6.28318531
#define DEFORM_ARGUMENT(X, Y, Z) ((X) + (Y) * (work.x + work.y + work.z) + (Z) * time)

#define DSTEP_LOAD_POS(X, Y, Z) work = vec3(X, Y, Z) * pos.xyz;
#define DSTEP_LOAD_NORM(X, Y, Z) work = vec3(X, Y, Z) * normal;
#define DSTEP_LOAD_COLOR(X, Y, Z) work = vec3(X, Y, Z) * color.rgb;
#define DSTEP_LOAD_TC(X, Y, Z) work = vec3(X, Y, Z) * vec3(st, 1.0);
#define DSTEP_LOAD_VEC(X, Y, Z) work = vec3(X, Y, Z);
#define DSTEP_MODIFY_POS(X, Y, Z) pos.xyz += ((X) + (Y) * weight) * work;
#define DSTEP_MODIFY_NORM(X, Y, Z) normal = normalize(normal + ((X) + (Y) * weight) * work);
#define DSTEP_MODIFY_COLOR(X, Y, Z) color.rgb += ((X) + (Y) * weight) * work;
#define DSTEP_SIN(X, Y, Z) weight = sin(DEFORM_TWO_PI * DEFORM_ARGUMENT(X, Y, Z));
#define DSTEP_SQUARE(X, Y, Z) weight = sign(sin(DEFORM_TWO_PI * DEFORM_ARGUMENT(X, Y, Z)));
#define DSTEP_TRIANGLE(X, Y, Z) weight = DeformTriangle(DEFORM_ARGUMENT(X, Y, Z));
#define DSTEP_SAWTOOTH(X, Y, Z) weight = fract(DEFORM_ARGUMENT(X, Y, Z));
#define DSTEP_INV_SAWTOOTH(X, Y, Z) weight = 1.0 - fract(DEFORM_ARGUMENT(X, Y, Z));
#define DSTEP_NOISE(X, Y, Z) weight = DeformNoise(vec4(work * (1.0 + (Y)), (X) + (Z) * time));
#define DSTEP_ROTGROW(X, Y, Z) weight = work.z > (X) * time ? 0.0 : sin(atan(work.y, work.x) * (Y) + (Z) * time);

void DeformVertex(inout vec4 pos, inout vec3 normal, inout vec2 st, inout vec4 color, in float time)
{
	vec3 work = vec3(0.0);
	float weight = 0.0;

	DEFORM_STEPS
}
