#include "engine/renderer/view/QTangent.h"

#include <array>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/math/Quaternion.h"
#include "engine/renderer/view/detail/QTangentComponent.h"
#include "engine/renderer/view/detail/QTangentPaths.h"

namespace {

using Packed = std::array<std::int16_t, 4>;

Packed Pack(const vec3_t t, const vec3_t b, const vec3_t n)
{
    Packed packed;
    R_TangentFrameToQtangent(t, b, n, packed.data());
    return packed;
}

// The frame a vertex shader rebuilds: the rotation's columns, the tangent flipped back for a
// reflected frame (negative w).
struct Frame {
    axis_t axes; // tangent, binormal, normal
    bool reflected;
};

Frame Unpack(const Packed& packed)
{
    Frame frame;
    frame.reflected = packed[3] < 0;
    const float sign = frame.reflected ? -1.0f : 1.0f;
    quat_t q;
    for (int i = 0; i < 4; ++i)
        q[i] = sign * static_cast<float>(packed[i]) / 32767.0f;
    QuatToAxis(q, frame.axes);
    if (frame.reflected) {
        for (float& component : frame.axes[0])
            component = -component;
    }
    return frame;
}

float Dot(const vec3_t a, const vec3_t b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

TEST(QTangent, PacksExactFrames)
{
    struct Case {
        const char* name;
        vec3_t t, b, n;
        Packed expected;
    };
    const Case cases[] = {
        {"identity", {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0, 32767}},
        // Reflected: the tangent flips to -X, the rotation is a half turn about Z (w 0 -> 1)
        // and everything is stored negated.
        {"reflected", {1, 0, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -32767, -1}},
        // A half turn about X has w 0 too, and is not reflected.
        {"half turn about x", {1, 0, 0}, {0, -1, 0}, {0, 0, -1}, {32767, 0, 0, 1}},
        // A quarter turn about Z: (0, 0, sin 45°, cos 45°).
        {"quarter turn about z", {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0, 23170, 23170}},
        // Three eighths of a turn, (sin 67.5°, cos 67.5°): past a quarter turn the trace is
        // negative and the largest diagonal term picks the form.
        {"three eighths about x", {1, 0, 0}, {0, -0.70710677f, 0.70710677f}, {0, -0.70710677f, -0.70710677f},
            {30273, 0, 0, 12539}},
        {"three eighths about z", {-0.70710677f, 0.70710677f, 0}, {-0.70710677f, -0.70710677f, 0}, {0, 0, 1},
            {0, 0, 30273, 12539}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Pack(c.t, c.b, c.n), c.expected);
    }
}

TEST(QTangent, DegenerateInputsGiveOrthonormalFrames)
{
    struct Case {
        const char* name;
        vec3_t t, b, n;
        vec3_t expectedNormal;
    };
    const Case cases[] = {
        {"zero normal", {1, 0, 0}, {0, 1, 0}, {0, 0, 0}, {0, 0, 1}},
        {"zero tangent", {0, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 1}},
        {"zero binormal", {1, 0, 0}, {0, 0, 0}, {0, 0, 1}, {0, 0, 1}},
        {"both zero", {0, 0, 0}, {0, 0, 0}, {0, 0, 1}, {0, 0, 1}},
        {"tangent along the normal", {0, 0, 3}, {0, 1, 0}, {0, 0, 1}, {0, 0, 1}},
        {"opposite tangent and binormal", {1, 0, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0, 1}},
        {"skewed", {1, 0.9f, 0.2f}, {0.8f, 1, -0.1f}, {0, 0, 1}, {0, 0, 1}},
        {"tilted normal", {1, 0, 0}, {0, 1, 0}, {0.6f, 0, 0.8f}, {0.6f, 0, 0.8f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Packed packed = Pack(c.t, c.b, c.n);
        EXPECT_NE(packed[3], 0);
        const Frame frame = Unpack(packed);
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j)
                EXPECT_NEAR(Dot(frame.axes[i], frame.axes[j]), i == j ? 1.0f : 0.0f, 2e-4f) << i << " " << j;
        }
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(frame.axes[2][i], c.expectedNormal[i], 2e-4f);
    }
}

TEST(QTangent, SmallWIsStoredAsOneWithTheHandedness)
{
    // Nearly a half turn about X: w = sin(tiny) rounds to 0.
    const float angle = 3.14159f;
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    const vec3_t t = {1, 0, 0};
    const vec3_t b = {0, c, s};
    const vec3_t n = {0, -s, c};
    const Packed plain = Pack(t, b, n);
    EXPECT_EQ(plain[3], 1);
    EXPECT_EQ(plain[0], 32767);

    const vec3_t flipped = {-1, 0, 0};
    const Packed mirrored = Pack(flipped, b, n);
    EXPECT_EQ(mirrored[3], -1);
    EXPECT_EQ(mirrored[0], -32767);
}

// Regular and degenerate frames mixed within groups, and a count that leaves a partial group
// on either path, so that lanes redone one by one and padding lanes meet real ones.
const TangentFrame kMixedFrames[] = {
    {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
    {{0, 0, 0}, {0, 1, 0}, {0, 0, 1}},
    {{1, 0.9f, 0.2f}, {0.8f, 1, -0.1f}, {0, 0, 1}},
    {{1, 0, 0}, {0, -1, 0}, {0, 0, 1}},
    {{1, 0, 0}, {0, 1, 0}, {0, 0, 0}},
    {{1, 0, 0}, {-1, 0, 0}, {0, 0, 1}},
    {{0.3f, -0.8f, 0.5f}, {0.9f, 0.2f, -0.1f}, {0.6f, 0, 0.8f}},
    {{0, 0, 3}, {0, 1, 0}, {0, 0, 1}},
    {{1, 0.01f, 0}, {1, 0, 0}, {0, 0, 1}},
    {{0, 0, 0}, {0, 0, 0}, {0, 0, 1}},
    {{std::nanf(""), 0, 0}, {0, 1, 0}, {0, 0, 1}},
};

TEST(QTangent, BatchPacksEachFrameAsAlone)
{
    const auto& frames = kMixedFrames;
    constexpr size_t kCount = std::size(frames);
    Packed batch[kCount + 1];
    batch[kCount] = {7, 7, 7, 7};
    R_TangentFramesToQtangents(frames, reinterpret_cast<std::int16_t(*)[4]>(batch));
    for (size_t i = 0; i < kCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(batch[i], Pack(frames[i].tangent, frames[i].binormal, frames[i].normal));
    }
    EXPECT_EQ(batch[kCount], (Packed {7, 7, 7, 7})) << "written past the last frame";
}

TEST(QTangent, Sse2AndAvx2PathsGiveTheSameBits)
{
    ASSERT_TRUE(Renderer::detail::HasQtangentAvx2Path()) << "this test needs a processor with AVX2";
    // The mixed frames, then random frames of every scale: near-orthonormal ones, arbitrary
    // ones (often degenerate at some step), tiny and huge ones, some with zeros and NaN.
    std::vector<TangentFrame> frames(std::begin(kMixedFrames), std::begin(kMixedFrames) + 8);
    std::mt19937 random(2026);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    const float scales[] = {1.0f, 1e-2f, 3e-2f, 1e18f};
    for (int i = 0; i < 4096; ++i) {
        TangentFrame frame;
        const float scale = scales[i % std::size(scales)];
        for (float* axis : {frame.tangent, frame.binormal, frame.normal}) {
            for (int c = 0; c < 3; ++c)
                axis[c] = scale * unit(random);
        }
        if (i % 8 == 1)
            frame.normal[i % 3] += 4.0f * scale;
        if (i % 37 == 0)
            frame.binormal[i % 3] = 0.0f;
        if (i % 101 == 0)
            frame.tangent[i % 3] = std::nanf("");
        frames.push_back(frame);
    }
    ASSERT_EQ(frames.size() % Renderer::detail::kAvx2QtangentWidth, 0u);
    std::vector<Packed> narrow(frames.size());
    std::vector<Packed> wide(frames.size());
    Renderer::detail::PackQtangentsSse2(frames.data(), frames.size(), reinterpret_cast<std::int16_t(*)[4]>(narrow.data()));
    Renderer::detail::PackQtangentsAvx2(frames.data(), frames.size(), reinterpret_cast<std::int16_t(*)[4]>(wide.data()));
    for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(wide[i], narrow[i]);
    }
}

} // namespace

namespace {

// A float v whose product v × 32767 is exactly the given half-integer, searched near it.
float ValueScalingTo(float target)
{
    float v = target / 32767.0f;
    for (int i = 0; i < 64 && v * 32767.0f != target; ++i)
        v = std::nextafter(v, v * 32767.0f < target ? 1e9f : -1e9f);
    EXPECT_EQ(v * 32767.0f, target);
    return v;
}

TEST(QTangent, ComponentsRoundTiesToEven)
{
    struct Case {
        float scaled;
        int expected;
    };
    const Case cases[] = {{0.5f, 0}, {1.5f, 2}, {2.5f, 2}, {-0.5f, 0}, {-1.5f, -2}, {16383.5f, 16384}, {-16382.5f, -16382}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scaled);
        EXPECT_EQ(Renderer::detail::PackQtangentComponent(ValueScalingTo(c.scaled)), c.expected);
    }
    EXPECT_EQ(Renderer::detail::PackQtangentComponent(1.0f), 32767);
    EXPECT_EQ(Renderer::detail::PackQtangentComponent(-1.0f), -32767);
    // Rounding may leave a unit quaternion's component a little past ±1: it must not wrap
    // to the other sign or reach -32768, which has no positive twin.
    EXPECT_EQ(Renderer::detail::PackQtangentComponent(1.00002f), 32767);
    EXPECT_EQ(Renderer::detail::PackQtangentComponent(-1.00002f), -32767);
    EXPECT_EQ(Renderer::detail::PackQtangentComponent(std::nanf("")), -32767);
}

} // namespace
