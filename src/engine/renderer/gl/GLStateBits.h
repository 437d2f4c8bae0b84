#pragma once

#include <cstdint>
#include <initializer_list>

// The GL state bits a stage keeps and the state cache compares, one word per stage:
//
//    31 30 29      26 25    23 22    20 19 18 17 16        9 8         0
//   +-----+----------+--------+--------+--+--+--+-----------+-----------+
//   |free |  masks   | atest  | depthf |dt|ln|dw| dst blend | src blend |
//   +-----+----------+--------+--------+--+--+--+-----------+-----------+
//
//   src blend, dst blend  one bit per blend factor (at most one set in each)
//   dw  depth write       ln  polygon mode line     dt  depth test off
//   depthf  depth function: less, equal or always by one bit; none or any other value lequal
//   atest  the alpha test, a 3-bit number (0: none)
//   masks  colour writes off for red, green, blue, alpha

inline constexpr uint32_t GLS_SRCBLEND_ZERO = 0x00000001;
inline constexpr uint32_t GLS_SRCBLEND_ONE = 0x00000002;
inline constexpr uint32_t GLS_SRCBLEND_DST_COLOR = 0x00000004;
inline constexpr uint32_t GLS_SRCBLEND_ONE_MINUS_DST_COLOR = 0x00000008;
inline constexpr uint32_t GLS_SRCBLEND_SRC_ALPHA = 0x00000010;
inline constexpr uint32_t GLS_SRCBLEND_ONE_MINUS_SRC_ALPHA = 0x00000020;
inline constexpr uint32_t GLS_SRCBLEND_DST_ALPHA = 0x00000040;
inline constexpr uint32_t GLS_SRCBLEND_ONE_MINUS_DST_ALPHA = 0x00000080;
inline constexpr uint32_t GLS_SRCBLEND_ALPHA_SATURATE = 0x00000100;
inline constexpr uint32_t GLS_SRCBLEND_BITS = 0x000001ff;

inline constexpr uint32_t GLS_DSTBLEND_ZERO = 0x00000200;
inline constexpr uint32_t GLS_DSTBLEND_ONE = 0x00000400;
inline constexpr uint32_t GLS_DSTBLEND_SRC_COLOR = 0x00000800;
inline constexpr uint32_t GLS_DSTBLEND_ONE_MINUS_SRC_COLOR = 0x00001000;
inline constexpr uint32_t GLS_DSTBLEND_SRC_ALPHA = 0x00002000;
inline constexpr uint32_t GLS_DSTBLEND_ONE_MINUS_SRC_ALPHA = 0x00004000;
inline constexpr uint32_t GLS_DSTBLEND_DST_ALPHA = 0x00008000;
inline constexpr uint32_t GLS_DSTBLEND_ONE_MINUS_DST_ALPHA = 0x00010000;
inline constexpr uint32_t GLS_DSTBLEND_BITS = 0x0001fe00;

inline constexpr uint32_t GLS_BLEND_BITS = GLS_SRCBLEND_BITS | GLS_DSTBLEND_BITS;
inline constexpr uint32_t GLS_SRCALPHA_ONE_MINUS_SRCALPHA = GLS_SRCBLEND_SRC_ALPHA | GLS_DSTBLEND_ONE_MINUS_SRC_ALPHA;

inline constexpr uint32_t GLS_DEPTHMASK_TRUE = 0x00020000;
inline constexpr uint32_t GLS_POLYMODE_LINE = 0x00040000;
inline constexpr uint32_t GLS_DEPTHTEST_DISABLE = 0x00080000;
inline constexpr uint32_t GLS_DEPTHFUNC_LESS = 0x00100000;
inline constexpr uint32_t GLS_DEPTHFUNC_EQUAL = 0x00200000;
inline constexpr uint32_t GLS_DEPTHFUNC_ALWAYS = 0x00400000;
inline constexpr uint32_t GLS_DEPTHFUNC_BITS = 0x00700000;

inline constexpr uint32_t GLS_ATEST_GT_0 = 0x00800000;
inline constexpr uint32_t GLS_ATEST_LT_128 = 0x01000000;
inline constexpr uint32_t GLS_ATEST_GE_128 = 0x01800000;
inline constexpr uint32_t GLS_ATEST_LT_ENT = 0x02000000;
inline constexpr uint32_t GLS_ATEST_GT_ENT = 0x02800000;
inline constexpr uint32_t GLS_ATEST_BITS = 0x03800000;

inline constexpr uint32_t GLS_REDMASK_FALSE = 0x04000000;
inline constexpr uint32_t GLS_GREENMASK_FALSE = 0x08000000;
inline constexpr uint32_t GLS_BLUEMASK_FALSE = 0x10000000;
inline constexpr uint32_t GLS_ALPHAMASK_FALSE = 0x20000000;
inline constexpr uint32_t GLS_COLORMASK_BITS = 0x3c000000;

namespace Renderer::detail {

// True when no two of the fields share a bit.
template <typename... Fields> constexpr bool Disjoint(Fields... fields)
{
    uint32_t seen = 0;
    for (uint32_t field : { fields... }) {
        if (seen & field)
            return false;
        seen |= field;
    }
    return true;
}

} // namespace Renderer::detail

static_assert(Renderer::detail::Disjoint(GLS_SRCBLEND_BITS, GLS_DSTBLEND_BITS, GLS_DEPTHMASK_TRUE, GLS_POLYMODE_LINE,
    GLS_DEPTHTEST_DISABLE, GLS_DEPTHFUNC_BITS, GLS_ATEST_BITS, GLS_COLORMASK_BITS));
static_assert((GLS_SRCBLEND_ZERO | GLS_SRCBLEND_ONE | GLS_SRCBLEND_DST_COLOR | GLS_SRCBLEND_ONE_MINUS_DST_COLOR
                  | GLS_SRCBLEND_SRC_ALPHA | GLS_SRCBLEND_ONE_MINUS_SRC_ALPHA | GLS_SRCBLEND_DST_ALPHA
                  | GLS_SRCBLEND_ONE_MINUS_DST_ALPHA | GLS_SRCBLEND_ALPHA_SATURATE)
    == GLS_SRCBLEND_BITS);
static_assert((GLS_DSTBLEND_ZERO | GLS_DSTBLEND_ONE | GLS_DSTBLEND_SRC_COLOR | GLS_DSTBLEND_ONE_MINUS_SRC_COLOR
                  | GLS_DSTBLEND_SRC_ALPHA | GLS_DSTBLEND_ONE_MINUS_SRC_ALPHA | GLS_DSTBLEND_DST_ALPHA
                  | GLS_DSTBLEND_ONE_MINUS_DST_ALPHA)
    == GLS_DSTBLEND_BITS);
static_assert((GLS_REDMASK_FALSE | GLS_GREENMASK_FALSE | GLS_BLUEMASK_FALSE | GLS_ALPHAMASK_FALSE) == GLS_COLORMASK_BITS);
static_assert((GLS_ATEST_GT_ENT & ~GLS_ATEST_BITS) == 0);
