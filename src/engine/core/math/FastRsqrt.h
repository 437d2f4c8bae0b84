#pragma once

#include <xmmintrin.h>

// The SSE reciprocal-square-root estimate (about 12 bits) refined by one Newton-Raphson step:
// close to 1e-7 relative, without a division or an exact square root. No test for zero (0 gives
// a non-finite value). Inline: the renderer's per-vertex code calls it in its inner loops.
[[nodiscard]] inline float FastReciprocalSqrt(float s)
{
    const float estimate = _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(s)));
    return estimate * (1.5f - 0.5f * s * estimate * estimate);
}
