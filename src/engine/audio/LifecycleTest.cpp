/*
 * Checks how the audio system starts, shuts down and copes with a failed start, against OpenAL
 * Soft on backends that need no sound card. The fixture tests call Init and then compare the
 * engine's own state with the OpenAL objects behind it, so an id kept in a record but unknown to
 * the library is noticed. Console variables and the audio state outlast the steps that change
 * them, so the tests shut down or put values back before going on. The two failed starts run in
 * child processes and are judged by exit code and stderr text.
 */
#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/audio/detail/AudioCvars.h"
#include "engine/audio/detail/AudioState.h"
#include "engine/audio/testing/AudioTestTools.h"
#include "engine/core/testing/CmdTestSupport.h"
#include "engine/audio/detail/Gain.h"
#include "engine/audio/detail/Reverb.h"
#include "engine/audio/detail/Sample.h"
#include "engine/audio/detail/SampleRegistry.h"
#include "engine/core/cmd/CmdBuffer.h"

namespace Audio {
namespace {

using TestTools::AudioFixture;
using ::testing::HasSubstr;

using AudioLifecycle = AudioFixture;

TEST_F(AudioLifecycle, InitBuildsEverythingOnTheNullDevice)
{
    ASSERT_TRUE(Init());
    AudioState& state = State();
    ASSERT_TRUE(state.initialised);
    ALCcontext* context = state.context.Get();
    EXPECT_EQ(alcGetCurrentContext(), context);

    EXPECT_EQ(availableDevices.Get(), "No Output\n");
    // The null backend has no capture device, so the list is empty, not a lone newline.
    EXPECT_EQ(availableCaptureDevices.Get(), "");

    ASSERT_EQ(state.pool.size(), 128u);
    // A set drops duplicates, so 128 entries at the end mean that no two records share an OpenAL
    // source.
    std::set<ALuint> sources;
    for (const PoolSource& record : state.pool) {
        EXPECT_FALSE(record.active);
        EXPECT_EQ(record.sound, nullptr);
        EXPECT_TRUE(alIsSource(record.source.Id()));
        sources.insert(record.source.Id());
    }
    EXPECT_EQ(sources.size(), 128u);

    for (int i = 0; i < kReverbSlotCount; i++) {
        SCOPED_TRACE(i);
        ALuint slot = ReverbSlotId(i);
        EXPECT_TRUE(alIsAuxiliaryEffectSlot(slot));
        // Starts at a value the check rejects, so a query that fails and writes nothing can't pass
        // as a gain of 1.
        ALfloat gain = 0.0f;
        alGetAuxiliaryEffectSlotf(slot, AL_EFFECTSLOT_GAIN, &gain);
        EXPECT_EQ(gain, 1.0f);
    }
    EXPECT_EQ(alGetInteger(AL_DISTANCE_MODEL), AL_INVERSE_DISTANCE_CLAMPED);
    EXPECT_FLOAT_EQ(alGetFloat(AL_SPEED_OF_SOUND), 8940.104f);
    ALfloat listenerGain = 0.0f;
    alGetListenerf(AL_GAIN, &listenerGain);
    // No Update has run yet, so Init itself must have applied the master volume to the listener.
    EXPECT_FLOAT_EQ(listenerGain, VolumeToGain(0.8f));
    EXPECT_NE(state.localEmitter, nullptr);

    // The default sample is registered and holds a handle that resolves to it.
    const std::shared_ptr<Sample>& defaultSample = state.registry->DefaultSample();
    EXPECT_EQ(defaultSample->Name(), "sound/null");
    EXPECT_TRUE(defaultSample->loaded);
    EXPECT_EQ(SampleFromHandle(defaultSample->GetHandle()), defaultSample);

    // A second Init changes nothing.
    ALuint firstSource = state.pool.front().source.Id();
    // The unchanged context pointer and source id show that the running system was kept, not
    // rebuilt. To get a new device or pool, Shutdown has to come between two calls of Init.
    EXPECT_TRUE(Init());
    EXPECT_EQ(State().context.Get(), context);
    EXPECT_EQ(State().pool.front().source.Id(), firstSource);

    Shutdown();
    EXPECT_FALSE(State().initialised);
    EXPECT_EQ(alcGetCurrentContext(), nullptr);
    EXPECT_TRUE(State().pool.empty());
    // OpenAL uses 0 for "no effect slot", so the function can still be called after Shutdown and
    // then names no slot.
    EXPECT_EQ(ReverbSlotId(0), 0u);
}

TEST_F(AudioLifecycle, RestartBuildsANewPoolAndRegistry)
{
    ASSERT_TRUE(Init());
    // Copied by value on purpose: the extra owner keeps the sample alive past Shutdown. Its
    // address can't be reused for the new default sample, so comparing the two pointers below is
    // meaningful.
    std::shared_ptr<Sample> firstDefault = State().registry->DefaultSample();
    Shutdown();
    ASSERT_TRUE(Init());
    // Everything lives in the new context; the old default sample lives on in its handle.
    const std::shared_ptr<Sample>& defaultSample = State().registry->DefaultSample();
    EXPECT_NE(defaultSample, firstDefault);
    EXPECT_EQ(SampleFromHandle(firstDefault->GetHandle()), firstDefault);
    EXPECT_TRUE(alIsBuffer(defaultSample->Buffer().Id()));
    EXPECT_EQ(State().registry->Names(), std::vector<std::string> { "sound/null" });
    ASSERT_EQ(State().pool.size(), 128u);
    for (const PoolSource& record : State().pool)
        EXPECT_TRUE(alIsSource(record.source.Id()));
    for (int i = 0; i < kReverbSlotCount; i++)
        EXPECT_TRUE(alIsAuxiliaryEffectSlot(ReverbSlotId(i)));
    EXPECT_NE(State().localEmitter, nullptr);
    ALCint sends = 0;
    alcGetIntegerv(State().device.Get(), ALC_MAX_AUXILIARY_SENDS, 1, &sends);
    // The limit counts sends per source. With fewer sends than reverb slots, one source could not
    // feed all the slots at once.
    EXPECT_GE(sends, kReverbSlotCount);
}

TEST_F(AudioLifecycle, DeviceNameFallsBackToTheDefaultDevice)
{
    struct Case {
        const char* device;
        bool warns;
    };
    const Case cases[] = { { "no such device", true }, { "", false } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        // The variable has to be set before Init, which opens the device. The capture also begins
        // before Init, since the warning is printed while the device is being opened.
        Cvar::SetValue("audio.al.device", c.device);
        CaptureTarget capture;
        ASSERT_TRUE(Init());
        EXPECT_NE(State().device.Get(), nullptr);
        std::string warning = Str::Format("Could not open OpenAL device '%s', trying the default device.", c.device);
        bool warned = false;
        for (const std::string& line : capture.lines)
            warned |= line.find(warning) != std::string::npos;
        EXPECT_EQ(warned, c.warns);
        // Needed in each round: Init does nothing while audio is running, so without this the next
        // case would never try its own device name.
        Shutdown();
    }
    Cvar::SetValue("audio.al.device", "");
}

TEST_F(AudioLifecycle, PrintALInfoPrintsItsFixedLines)
{
    ASSERT_TRUE(Init());
    Cmd::test::CapturingEnvironment printed;
    Cmd::ExecuteCommand("printALInfo", false, &printed);
    ASSERT_EQ(printed.printed.size(), 1u);
    const std::string& info = printed.printed[0];
    // Searching backwards from position 0 can match only at the very start, so this is a "starts
    // with" test.
    EXPECT_EQ(info.rfind("OpenAL System Info:\n - Vendor: ", 0), 0u) << info;
    // The last entry joins two headings with nothing between them, which pins down that an empty
    // capture list adds no line of its own.
    for (const char* line : { "\n - Version: ", "\n - Renderer: ", "\n - AL Extensions: ", "\n - ALC Extensions: ",
             "\n - Using Device: No Output\n", "\n - Available Devices: \n   - No Output\n",
             "\n - Default Device: OpenAL Soft\n", "\n - Available Capture Devices: \n - Default Capture Device: " }) {
        EXPECT_THAT(info, HasSubstr(line));
    }
    EXPECT_THAT(info, ::testing::Not(HasSubstr("Using Capture Device")));
    EXPECT_EQ(info.back(), '\n');
}

// Muting needs both a window state and the option that belongs to it. When neither pair is
// complete, Update sets the listener gain to VolumeToGain of the master volume.
TEST_F(AudioLifecycle, MasterGainFollowsTheVolumeAndTheMuting)
{
    ASSERT_TRUE(Init());
    struct Case {
        const char* label;
        bool muteMinimized;
        const char* minimized;
        bool muteUnfocused;
        const char* unfocused;
        float volume;
        float gain;
    };
    // The two "not muted" rows cross the pairs: the window is minimized while only muting when
    // unfocused is on, and the reverse. Code that mixed up the options would give 0 there instead
    // of VolumeToGain(0.5).
    const Case cases[] = {
        { "loud", false, "0", false, "0", 1.0f, VolumeToGain(1.0f) },
        { "minimized, not muted", false, "1", true, "0", 0.5f, VolumeToGain(0.5f) },
        { "minimized and muted", true, "1", false, "0", 0.5f, 0.0f },
        { "unfocused, not muted", true, "0", false, "1", 0.5f, VolumeToGain(0.5f) },
        { "unfocused and muted", false, "0", true, "1", 0.5f, 0.0f },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        muteWhenMinimized.Set(c.muteMinimized);
        muteWhenUnfocused.Set(c.muteUnfocused);
        Cvar::SetValue("com_minimized", c.minimized);
        Cvar::SetValue("com_unfocused", c.unfocused);
        masterVolume.Set(c.volume);
        Update();
        // A gain is never negative, so a failed query can't be mistaken for the muted gain of 0.
        ALfloat gain = -1.0f;
        alGetListenerf(AL_GAIN, &gain);
        EXPECT_FLOAT_EQ(gain, c.gain);
    }
    // The variables are shared by the whole process, so they are put back for later tests. The
    // first test relies on a master volume of 0.8 when it checks the listener gain after Init.
    muteWhenMinimized.Set(false);
    muteWhenUnfocused.Set(false);
    masterVolume.Set(0.8f);
}

// Needs no fixture, as the lookup works without a device or context. The last case is a code
// outside the listed ones and checks the fallback text.
TEST(ALErrorName, NamesEachError)
{
    const std::pair<ALenum, const char*> cases[] = { { AL_NO_ERROR, "No Error" }, { AL_INVALID_NAME, "Invalid name" },
        { AL_INVALID_ENUM, "Invalid enum" }, { AL_INVALID_VALUE, "Invalid value" },
        { AL_INVALID_OPERATION, "Invalid operation" }, { AL_OUT_OF_MEMORY, "Out of memory" },
        { 0x1234, "Unknown OpenAL error" } };
    for (const auto& [error, name] : cases)
        EXPECT_STREQ(ALErrorName(error), name) << error;
}

// CheckALError returns the pending error in each case, but whether it also logs depends on its
// argument and on checkAllCalls. With the option off, -1 stays quiet and a line number is
// reported; with it on, -1 is reported too, without a line. Each block has its own capture, so the
// line counts start from zero.
TEST_F(AudioLifecycle, OpenALErrorsAreReportedOnlyWhenAsked)
{
    ASSERT_TRUE(Init());
    // No source has this id, so every call on it fails with AL_INVALID_NAME.
    ALSource bogus(0x7fff0001);

    {
        CaptureTarget capture;
        bogus.SetGain(0.5f);
        EXPECT_EQ(CheckALError(-1), AL_INVALID_NAME);
        // Reading an OpenAL error also clears it, so a second check finds nothing. An error left
        // unread would be blamed on a later call.
        EXPECT_EQ(CheckALError(-1), AL_NO_ERROR);
        EXPECT_TRUE(capture.lines.empty());
    }
    {
        CaptureTarget capture;
        bogus.SetGain(0.5f);
        EXPECT_EQ(CheckALError(42), AL_INVALID_NAME);
        ASSERT_EQ(capture.lines.size(), 1u);
        EXPECT_THAT(capture.lines[0], HasSubstr("Unhandled OpenAL error on line 42: Invalid name"));
    }
    checkAllCalls.Set(true);
    {
        CaptureTarget capture;
        // With the option on, the wrapper checks its own call and reports at once, so no separate
        // check is needed to get the first line.
        bogus.SetGain(0.5f);
        ASSERT_EQ(capture.lines.size(), 1u);
        EXPECT_THAT(capture.lines[0], HasSubstr("Unhandled OpenAL error on line "));
        EXPECT_THAT(capture.lines[0], HasSubstr(": Invalid name"));
        // Calls OpenAL directly, past the wrapper, so the error is still pending for the explicit
        // check that follows.
        alSourcef(bogus.Id(), AL_GAIN, 0.5f);
        EXPECT_EQ(CheckALError(-1), AL_INVALID_NAME);
        ASSERT_EQ(capture.lines.size(), 2u);
        EXPECT_THAT(capture.lines[1], HasSubstr("Unhandled OpenAL error: Invalid name"));
    }
    checkAllCalls.Set(false);
    (void)bogus.TakeId();
}

// A process of its own: Sys::Error ends it.
TEST(AudioWithoutDefaultSample, StartIsFatal)
{
    // This style runs the test binary again for the child, so the statement starts in a fresh
    // process and not in a fork that already holds audio state.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The exit code of 1 has to come from Init. If Init returned, the child would leave with 0 and
    // the test would fail.
    EXPECT_EXIT(
        {
            ::setenv("ALSOFT_DRIVERS", "null", 1);
            (void)Init();
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(1), "Couldn't load the default resource for sample");
}

// A process of its own: OpenAL Soft reads its driver list once per process.
TEST(AudioWithoutDevice, GoesOnSilent)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Without a device Init returns false and registering a sound gives handle 0. The calls after
    // that check nothing themselves but must return, or the child never reaches its exit with 0.
    // Stderr is flushed by hand because _Exit skips the usual flushing, and the parent matches the
    // message in that output.
    EXPECT_EXIT(
        {
            ::setenv("ALSOFT_DRIVERS", "none", 1);
            Cvar::SetValue("logs.suppression.enabled", "off");
            bool started = Init();
            bool silent = !started && !State().initialised && RegisterSFX("sound/null") == 0;
            Update();
            BeginRegistration();
            EndRegistration();
            Shutdown();
            std::fflush(stderr);
            std::_Exit(silent ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "Could not open an OpenAL device\\.");
}

} // namespace
} // namespace Audio
