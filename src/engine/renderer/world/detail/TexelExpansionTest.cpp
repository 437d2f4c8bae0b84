// Both expansions of RGB lightmap texels against the plain rule, over lengths that end inside
// and at the edge of a shuffle step.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "engine/renderer/world/detail/TexelExpansion.h"

namespace {

TEST(TexelExpansion, BothFormsAddOpaqueAlphaToEachTexel)
{
    for (const std::size_t count : {4u, 8u, 12u, 16384u}) {
        std::vector<std::uint8_t> rgb(3 * count);
        for (std::size_t i = 0; i < rgb.size(); ++i)
            rgb[i] = static_cast<std::uint8_t>(i * 7 + 1);
        std::vector<std::uint8_t> expected;
        for (std::size_t t = 0; t < count; ++t)
            expected.insert(expected.end(), {rgb[3 * t], rgb[3 * t + 1], rgb[3 * t + 2], 255});
        // Exactly the bytes of the texels: a read past them is an error under the sanitizers.
        std::vector<std::uint8_t> portable(4 * count);
        Renderer::detail::ExpandTexelsPortably(rgb.data(), portable.data(), count);
        EXPECT_EQ(portable, expected) << count;
        if (__builtin_cpu_supports("ssse3")) {
            std::vector<std::uint8_t> shuffled(4 * count);
            Renderer::detail::ExpandTexelsShuffled(rgb.data(), shuffled.data(), count);
            EXPECT_EQ(shuffled, expected) << count;
        }
    }
}

} // namespace
