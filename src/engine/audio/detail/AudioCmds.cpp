/*
 * Console commands that show the state of the audio system and drive it by hand. Each is a
 * StaticCmd whose constructor passes on a name and a description, and the file-scope objects at
 * the end create one of each during static initialisation, so the constructors touch no audio
 * state. The Run methods fetch that state through State() and Capture() when called, which may be
 * while audio is down. ListSamplesCmd, StopSoundsCmd and TestReverbCmd therefore test initialised
 * before they go further.
 */
#include "engine/audio/Audio.h"
#include "engine/audio/detail/AudioState.h"
#include "engine/audio/detail/Capture.h"
#include "engine/audio/detail/Reverb.h"
#include "engine/audio/detail/SampleRegistry.h"
#include "engine/core/cmd/CmdBase.h"
#include "engine/filesystem/PakPath.h"

namespace Audio {

class ALInfoCmd : public Cmd::StaticCmd {
public:
    ALInfoCmd()
        : StaticCmd("printALInfo", Cmd::AUDIO, "Prints information about OpenAL")
    {
    }

    // Works with audio down as well: an empty owner's Get() gives null, which GetALInfo accepts
    // for either device. The capture device is null unless a capture is open.
    void Run(const Cmd::Args&) const override { Print(GetALInfo(State().device.Get(), Capture().device.Get())); }
};

class ListSamplesCmd : public Cmd::StaticCmd {
public:
    ListSamplesCmd()
        : StaticCmd("listAudioSamples", Cmd::AUDIO, "Lists all the loaded sound samples")
    {
    }

    void Run(const Cmd::Args&) const override
    {
        AudioState& state = State();
        // The registry pointer starts out null, so it is followed only once audio is initialised;
        // until then a count of 0 is printed.
        if (!state.initialised) {
            Print("%i samples", 0);
            return;
        }
        std::vector<std::string> names = state.registry->Names();
        for (const std::string& name : names)
            Print(name);
        Print("%i samples", static_cast<int>(names.size()));
    }
};

class StopSoundsCmd : public Cmd::StaticCmd {
public:
    StopSoundsCmd()
        : StaticCmd("stopSounds", Cmd::AUDIO, "Stops the music and the looping sounds")
    {
    }

    void Run(const Cmd::Args&) const override
    {
        if (!State().initialised)
            return;
        // This only marks the loops as unwanted: they begin to fade at the next UpdateEntityLoops,
        // and a loop added again before then plays on. One-shot sounds are not touched.
        ClearAllLoopingSounds();
        StopMusic();
    }
};

class StartCaptureTestCmd : public Cmd::StaticCmd {
public:
    StartCaptureTestCmd()
        : StaticCmd("startSoundCaptureTest", Cmd::AUDIO, "Starts testing the sound capture")
    {
    }

    void Run(const Cmd::Args&) const override { StartCaptureTest(); }
};

class StopCaptureTestCmd : public Cmd::StaticCmd {
public:
    StopCaptureTestCmd()
        : StaticCmd("stopSoundCaptureTest", Cmd::AUDIO, "Stops the testing of the sound capture")
    {
    }

    void Run(const Cmd::Args&) const override
    {
        // StopCaptureTest closes whatever capture device is open, so without this test the command
        // would also end a capture begun by StartCapture alone.
        if (Capture().testRunning)
            StopCaptureTest();
    }
};

namespace {

// File names of the loaded packages, from their root.
Cmd::CompletionList CompletePakFile(const std::string& prefix) { return FS::PakPath::CompleteFilename(prefix, "", ""); }

} // namespace

class PlaySoundCmd : public Cmd::StaticCmd {
public:
    PlaySoundCmd()
        : StaticCmd("playSound", Cmd::AUDIO, "Plays the given sound effects")
    {
    }

    void Run(const Cmd::Args& args) const override
    {
        // Argc counts the command itself, so 2 means one file.
        if (args.Argc() < 2) {
            PrintUsage(args, "/playSound <file> [<file>…]", "play sound files");
            return;
        }
        // No file waits for the one before it, so several play over one another.
        for (int i = 1; i < args.Argc(); i++)
            StartLocalSound(RegisterSFX(args.Argv(i)));
    }

    // The argument number is ignored because every argument is a file.
    Cmd::CompletionList Complete(int, const Cmd::Args&, const std::string& prefix) const override
    {
        return CompletePakFile(prefix);
    }
};

class PlayMusicCmd : public Cmd::StaticCmd {
public:
    PlayMusicCmd()
        : StaticCmd("playMusic", Cmd::AUDIO, "Plays a music")
    {
    }

    void Run(const Cmd::Args& args) const override
    {
        if (args.Argc() != 2) {
            PrintUsage(args, "/playMusic <file>", "play a music file");
            return;
        }
        StartMusic(args.Argv(1), "");
    }

    Cmd::CompletionList Complete(int argNum, const Cmd::Args&, const std::string& prefix) const override
    {
        // Run accepts a single file, so later arguments get no suggestions.
        if (argNum != 1)
            return {};
        return CompletePakFile(prefix);
    }
};

class StopMusicCmd : public Cmd::StaticCmd {
public:
    StopMusicCmd()
        : StaticCmd("stopMusic", Cmd::AUDIO, "Stops the currently playing music")
    {
    }

    void Run(const Cmd::Args&) const override { StopMusic(); }
};

class TestReverbCmd : public Cmd::StaticCmd {
public:
    TestReverbCmd()
        : StaticCmd("testReverb", Cmd::AUDIO, "Tests a reverb preset.")
    {
    }

    void Run(const Cmd::Args& args) const override
    {
        if (args.Argc() != 2) {
            PrintUsage(args, "stop", "stop the test");
            PrintUsage(args, "[preset name]", "tests the reverb preset.");
            return;
        }
        // Tested after the argument count, so the usage text is printed even with audio down.
        if (!State().initialised)
            return;
        const std::string& name = args.Argv(1);
        // Both words are compared before the preset lookup, so a preset called stop or none could
        // not be reached from here.
        if (name == "stop")
            StopReverbTest();
        else if (name == "none")
            TestNoReverb();
        else if (!TestReverbPreset(name))
            Print("Reverb preset '%s' doesn't exist.", name);
    }

    Cmd::CompletionList Complete(int argNum, const Cmd::Args&, const std::string& prefix) const override
    {
        if (argNum != 1)
            return {};
        return CompleteReverbPreset(prefix);
    }
};

namespace {
ALInfoCmd alInfoCmdRegistration;
ListSamplesCmd listSamplesCmdRegistration;
StopSoundsCmd stopSoundsCmdRegistration;
StartCaptureTestCmd startCaptureTestCmdRegistration;
StopCaptureTestCmd stopCaptureTestCmdRegistration;
PlaySoundCmd playSoundCmdRegistration;
PlayMusicCmd playMusicCmdRegistration;
StopMusicCmd stopMusicCmdRegistration;
TestReverbCmd testReverbCmdRegistration;
} // namespace

} // namespace Audio
