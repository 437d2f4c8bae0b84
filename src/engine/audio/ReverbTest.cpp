/*
 * Checks the reverb presets against the header that OpenAL Soft installs, then drives the reverb
 * slots of a running audio system. The slot tests look in two places: GetReverbSlot gives the
 * engine's own record of preset and ratios, while SlotGain asks OpenAL what gain the slot really
 * has. SetReverb changes the record at once, but the gain follows at the next Update, as intensity
 * times ratio. While a reverb test runs, requests are just noted and take effect when it stops.
 */
#include <cmath>
#include <fstream>
#include <limits>
#include <regex>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/audio/Audio.h"
#include "engine/audio/detail/AudioCvars.h"
#include "engine/audio/detail/AudioState.h"
#include "engine/audio/detail/Reverb.h"
#include "engine/audio/detail/ReverbPreset.h"
#include "engine/audio/testing/AudioTestTools.h"

namespace Audio {
namespace {

using ::testing::HasSubstr;

// OpenAL Soft's preset header as Debian installs it, read as text.
constexpr const char* kPresetHeader = "/usr/include/AL/efx-presets.h";

struct HeaderPreset {
    std::string name;
    std::vector<double> numbers; // all 27 initialisers, pans and the room rolloff included
};

// An unreadable header gives an empty list instead of an error, so the caller's size check is what
// catches a missing file.
std::vector<HeaderPreset> ReadHeaderPresets()
{
    std::ifstream file(kPresetHeader);
    std::stringstream text;
    text << file.rdbuf();
    std::string header = text.str();
    std::vector<HeaderPreset> presets;
    // The body may hold anything but '#', so the greedy match runs to the next directive and falls
    // back to the last closing brace before it. That keeps the nested braces of the pans inside
    // the second group.
    const std::regex define(R"(#define EFX_REVERB_PRESET_(\w+)\s*\\\s*\{([^#]*)\})");
    // Hexadecimal comes first: with the decimal form in front, 0x1 would be read as the two
    // numbers 0 and 1.
    const std::regex number(R"(0x[0-9a-fA-F]+|[-+]?[0-9]*\.?[0-9]+(?:[eE][-+]?[0-9]+)?)");
    for (std::sregex_iterator it(header.begin(), header.end(), define), end; it != end; ++it) {
        HeaderPreset preset { (*it)[1].str(), {} };
        std::string values = (*it)[2].str();
        for (std::sregex_iterator n(values.begin(), values.end(), number); n != end; ++n)
            preset.numbers.push_back(n->str().rfind("0x", 0) == 0 ? std::stoi(n->str(), nullptr, 16) : std::stod(n->str()));
        presets.push_back(std::move(preset));
    }
    return presets;
}

TEST(ReverbPresets, MatchOpenALSoftsHeader)
{
    std::vector<HeaderPreset> header = ReadHeaderPresets();
    ASSERT_EQ(header.size(), 113u);
    const auto& presets = ReverbPresets();
    ASSERT_EQ(presets.size(), 113u);
    // The header's initialisers, in order, without the two pans (10-12, 15-17) and the room
    // rolloff (25).
    const size_t fieldIndexes[] = { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 13, 14, 18, 19, 20, 21, 22, 23, 24 };
    for (const HeaderPreset& expected : header) {
        SCOPED_TRACE(expected.name);
        ASSERT_EQ(expected.numbers.size(), 27u);
        std::string key = expected.name;
        for (char& c : key)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const ReverbPreset* preset = FindReverbPreset(key);
        ASSERT_NE(preset, nullptr);
        // Same order as fieldIndexes, since the two are walked together: fields[10], the late
        // reverb gain, is held against initialiser 13.
        const float fields[] = { preset->density, preset->diffusion, preset->gain, preset->gainHF, preset->gainLF,
            preset->decayTime, preset->decayHFRatio, preset->decayLFRatio, preset->reflectionsGain,
            preset->reflectionsDelay, preset->lateReverbGain, preset->lateReverbDelay, preset->echoTime,
            preset->echoDepth, preset->modulationTime, preset->modulationDepth, preset->airAbsorptionGainHF,
            preset->hfReference, preset->lfReference };
        // Both sides are floats, so the comparison can be exact. The number in a failure message
        // counts from 1 in this list: field 11 is header index 13.
        for (size_t i = 0; i < std::size(fields); i++)
            EXPECT_EQ(fields[i], static_cast<float>(expected.numbers[fieldIndexes[i]])) << "field " << i + 1;
        EXPECT_EQ(preset->decayHFLimit, static_cast<int>(expected.numbers[26]));
    }
    // Keys are case-sensitive.
    EXPECT_EQ(FindReverbPreset("GENERIC"), nullptr);
    const ReverbPreset* generic = FindReverbPreset("generic");
    ASSERT_NE(generic, nullptr);
    EXPECT_EQ(generic->gain, 0.3162f);
    EXPECT_EQ(generic->decayTime, 1.49f);
    EXPECT_EQ(generic->hfReference, 5000.0f);
    EXPECT_EQ(generic->decayHFLimit, 1);
}

class Reverb : public TestTools::AudioFixture {
protected:
    void SetUp() override
    {
        AudioFixture::SetUp();
        ASSERT_TRUE(Init());
    }
    void TearDown() override
    {
        // The intensity would carry over into the next test, and one test leaves it at 0.
        reverbIntensity.Set(1.0f);
        AudioFixture::TearDown();
    }

    static float SlotGain(int i)
    {
        // No slot gain is negative, so a failed query can't be mistaken for a silent slot.
        ALfloat gain = -1.0f;
        alGetAuxiliaryEffectSlotf(ReverbSlotId(i), AL_EFFECTSLOT_GAIN, &gain);
        return gain;
    }
    static void ExpectSlot(int i, const char* preset, float ratio, float requestedRatio)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(GetReverbSlot(i).presetName, preset);
        EXPECT_FLOAT_EQ(GetReverbSlot(i).ratio, ratio);
        EXPECT_FLOAT_EQ(GetReverbSlot(i).requestedRatio, requestedRatio);
    }
};

TEST_F(Reverb, SetReverbLoadsPresetsAndRatios)
{
    for (int i = 0; i < kReverbSlotCount; i++)
        ExpectSlot(i, "generic", 1.0f, 1.0f);

    // The cases run in order, and slot 1 carries its state from one to the next. The After fields
    // describe slot 1 even where the request names another slot.
    struct Case {
        int slot;
        const char* name;
        float ratio;
        const char* presetAfter;
        float ratioAfter;
        const char* warning;
    };
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    // "none" takes the ratio to 0, whatever ratio came with it, and keeps the preset name. The
    // third case restores 0.4 so that the refused requests after it have something to damage.
    const Case cases[] = {
        { 1, "cave", 0.6f, "cave", 0.6f, nullptr },
        { 1, "none", 0.7f, "cave", 0.0f, nullptr },
        { 1, "cave", 0.4f, "cave", 0.4f, nullptr },
        { 1, "GENERIC", 1.0f, "cave", 0.4f, "Reverb preset 'GENERIC' doesn't exist." },
        { 1, "nowhere", 1.0f, "cave", 0.4f, "Reverb preset 'nowhere' doesn't exist." },
        { 1, "generic", kNaN, "cave", 0.4f, nullptr },
        { 1, "generic", std::numeric_limits<float>::infinity(), "cave", 0.4f, nullptr },
        { 3, "generic", 0.5f, "cave", 0.4f, nullptr },
        { -1, "generic", 0.5f, "cave", 0.4f, nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Str::Format("%i %s %f", c.slot, c.name, c.ratio));
        CaptureTarget capture;
        SetReverb(c.slot, c.name, c.ratio);
        ExpectSlot(1, c.presetAfter, c.ratioAfter, c.ratioAfter);
        if (c.warning) {
            ASSERT_EQ(capture.lines.size(), 1u);
            EXPECT_THAT(capture.lines[0], HasSubstr(c.warning));
        } else {
            EXPECT_TRUE(capture.lines.empty());
        }
    }
    ExpectSlot(0, "generic", 1.0f, 1.0f);
    ExpectSlot(2, "generic", 1.0f, 1.0f);
    EXPECT_EQ(CheckALError(-1), AL_NO_ERROR);
}

TEST_F(Reverb, SlotGainIsIntensityTimesRatioEveryUpdate)
{
    SetReverb(0, "cave", 0.5f);
    SetReverb(1, "none", 1.0f);
    // Nothing reaches the slots before the update.
    EXPECT_EQ(SlotGain(0), 1.0f);
    Update();
    EXPECT_FLOAT_EQ(SlotGain(0), 0.5f);
    EXPECT_FLOAT_EQ(SlotGain(1), 0.0f);
    EXPECT_FLOAT_EQ(SlotGain(2), 1.0f);
    reverbIntensity.Set(0.5f);
    Update();
    EXPECT_FLOAT_EQ(SlotGain(0), 0.25f);
    EXPECT_FLOAT_EQ(SlotGain(2), 0.5f);
    reverbIntensity.Set(0.0f);
    Update();
    for (int i = 0; i < kReverbSlotCount; i++)
        EXPECT_EQ(SlotGain(i), 0.0f) << i;
}

TEST_F(Reverb, RequestsDuringATestApplyWhenItStops)
{
    SetReverb(2, "hangar", 0.8f);
    // Starting a test acts on OpenAL at once, without an update: slots 1 and 2 go silent and slot
    // 0 has ratio 0.5 in force. Slot 0's requested ratio stays 1.0.
    ASSERT_TRUE(TestReverbPreset("cave"));
    EXPECT_TRUE(IsReverbTestRunning());
    EXPECT_EQ(SlotGain(1), 0.0f);
    EXPECT_EQ(SlotGain(2), 0.0f);
    ExpectSlot(0, "generic", 0.5f, 1.0f);

    SetReverb(2, "cave", 0.3f);
    SetReverb(0, "none", 0.9f);
    // Recorded, not applied: the ratios in force stay.
    ExpectSlot(2, "cave", 0.8f, 0.3f);
    ExpectSlot(0, "none", 0.5f, 0.9f);
    // An update during the test works from the ratios in force, so slot 2 gets 0.8 and not the
    // waiting 0.3.
    Update();
    EXPECT_FLOAT_EQ(SlotGain(0), 0.5f);
    EXPECT_FLOAT_EQ(SlotGain(2), 0.8f);

    EXPECT_FALSE(TestReverbPreset("GENERIC"));
    StopReverbTest();
    EXPECT_FALSE(IsReverbTestRunning());
    // Slot 2 takes its last request, slot 1 had none and returns to its state before the test, and
    // slot 0 ends at 0 because "none" discards the 0.9.
    ExpectSlot(2, "cave", 0.3f, 0.3f);
    ExpectSlot(1, "generic", 1.0f, 1.0f);
    ExpectSlot(0, "", 0.0f, 0.0f);
    Update();
    EXPECT_FLOAT_EQ(SlotGain(2), 0.3f);

    TestNoReverb();
    for (int i = 0; i < kReverbSlotCount; i++)
        EXPECT_EQ(SlotGain(i), 0.0f) << i;
    // A restart ends the test and brings back generic at full ratio.
    Shutdown();
    EXPECT_FALSE(IsReverbTestRunning());
    ASSERT_TRUE(Init());
    for (int i = 0; i < kReverbSlotCount; i++)
        ExpectSlot(i, "generic", 1.0f, 1.0f);
    EXPECT_EQ(CheckALError(-1), AL_NO_ERROR);
}

} // namespace
} // namespace Audio
