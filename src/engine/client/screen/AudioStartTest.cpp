// The client's audio start on each of OpenAL Soft's outputs this machine has, and what the
// loopback output then plays, under the test command's display (the start brings the
// renderer up too).

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "engine/audio/Audio.h"
#include "engine/audio/testing/LoopbackOutput.h"
#include "engine/audio/testing/ToolSounds.h"
#include "engine/client/cgame/CGameAudioTable.h"
#include "engine/client/screen/RendererStart.h"
#include "engine/core/cmd/CmdBuffer.h"
#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/memory/Hunk.h"
#include "engine/core/testing/CvarCapture.h"
#include "engine/core/testing/LogText.h"
#include "engine/core/testing/ScratchDir.h"

namespace {

constexpr char kAudioWarning[] = "Couldn't initialize the audio subsystem.";
constexpr char kNoDevice[] = "Could not open an OpenAL device.";

void SetClientRunning()
{
    Cvar_Get("cl_running", "0", Cvar::ReadOnly);
    Cvar::SetValueForce("cl_running", "1");
}

// The start and a "vid_restart" (a second start) in a process of its own, since OpenAL Soft
// reads its driver list and configuration once per process. Without a device the client
// warns at each start and runs on silent; with one it warns nothing.
TEST(AudioStart, EachOutputStartsOrWarnsAtEveryStart)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Row {
        const char* drivers; // ALSOFT_DRIVERS, or null for the configuration file's
        const char* configuration; // the lines of ALSOFT_CONF's file, or null for none
        const char* outcome;
    };
    const Row rows[] = {
        { "none", nullptr, "warnings=2 no-device=2 started=1 device=-" },
        { "null", nullptr, "warnings=0 no-device=0 started=1 device=No Output" },
        { nullptr, "drivers = wave\nsample-type = int16\nfrequency = 48000\n[wave]\nfile = ",
            "warnings=0 no-device=0 started=1 device=Wave File Writer" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.drivers ? row.drivers : "wave");
        EXPECT_EXIT(
            {
                ScratchDir scratch;
                if (row.drivers) {
                    ::setenv("ALSOFT_DRIVERS", row.drivers, 1);
                } else {
                    ::unsetenv("ALSOFT_DRIVERS");
                    const std::string conf = scratch.Path() + "/alsoft.conf";
                    std::ofstream(conf) << row.configuration << scratch.Path() << "/output.wav\n";
                    ::setenv("ALSOFT_CONF", conf.c_str(), 1);
                }
                Cvar::SetValue("logs.suppression.enabled", "off");
                Audio::TestTools::LoadBasePak();
                Hunk_Init(64);
                SetClientRunning();
                CvarCapture capture;
                CL_StartRenderer();
                CL_VidRestartCmd();
                Cmd::ExecuteCommand("printALInfo");
                const std::string text = capture.Text();
                const std::string marker = "Using Device: ";
                const size_t at = text.find(marker);
                const std::string device
                    = at == std::string::npos ? "-" : text.substr(at + marker.size(), text.find('\n', at) - at - marker.size());
                std::fprintf(stderr, "warnings=%zu no-device=%zu started=%d device=%s\n",
                    CountOccurrences(text, kAudioWarning), CountOccurrences(text, kNoDevice), CL_SoundStarted(),
                    device.c_str());
                std::fflush(stderr);
                CL_ShutdownRenderer(true);
                std::_Exit(0);
            },
            ::testing::ExitedWithCode(0), row.outcome);
    }
}

// Audio on the loopback output, with a sox-made tone in a package.
class AudioStartTone : public Audio::TestTools::ToolSoundsFixture<AudioStartTone> {
public:
    static std::vector<Audio::TestTools::SoundFolder> Folders()
    {
        return { { "tone", { "sox -n -r 44100 -b 16 -c 1 snd/tone.wav synth 2 sine 440" } } };
    }
};

struct Heard {
    double peak = -1;
    double rms = -1;
};

// The left channel's strongest frequency and level, as numpy finds them.
Heard Analyse(const std::vector<int16_t>& output, int rate)
{
    ScratchDir scratch;
    const std::string raw = scratch.Path() + "/output.raw";
    std::ofstream(raw, std::ios::binary)
        .write(reinterpret_cast<const char*>(output.data()), static_cast<std::streamsize>(output.size() * 2));
    const std::string command = std::string(VEXMOR_SYSTEM_PYTHON " " VEXMOR_SOURCE_DIR
                                            "/src/engine/client/testdata/tone_peak.py ")
        + Audio::TestTools::Quote(raw) + " " + std::to_string(rate);
    Heard heard;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return heard;
    if (std::fscanf(pipe, "%lf %lf", &heard.peak, &heard.rms) != 2)
        heard = {};
    ::pclose(pipe);
    return heard;
}

// The client's start opens the output; a tone the cgame starts through its audio table is
// then heard at its pitch, and nothing before it.
TEST_F(AudioStartTone, ACGameToneIsHeardAtItsPitch)
{
    constexpr int kRate = 48000;
    Audio::TestTools::UseLoopbackOutput(kRate);
    Hunk_Init(64);
    SetClientRunning();
    CvarCapture capture;
    CL_StartRenderer();
    ASSERT_TRUE(CL_SoundStarted());
    EXPECT_EQ(CountOccurrences(capture.Text(), kAudioWarning), 0u) << capture.Text();

    const Heard before = Analyse(Audio::TestTools::RenderLoopbackFrames(kRate, kRate / 10), kRate);
    EXPECT_GE(before.rms, 0.0);
    EXPECT_LT(before.rms, 1e-4);

    const Audio::SampleHandle tone = Audio::RegisterSFX("snd/tone");
    ASSERT_NE(tone, 0);
    CL_CGameAudio().StartLocalSound(tone);
    const Heard playing = Analyse(Audio::TestTools::RenderLoopbackFrames(kRate, kRate), kRate);
    EXPECT_NEAR(playing.peak, 440.0, 2.0);
    EXPECT_GT(playing.rms, 0.01);

    CL_ShutdownRenderer(true);
    Audio::Shutdown();
    Audio::TestTools::UseDefaultOutput();
    Hunk_Shutdown();
}

} // namespace
