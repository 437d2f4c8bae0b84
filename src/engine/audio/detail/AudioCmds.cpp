#include "engine/audio/detail/AudioState.h"
#include "engine/audio/detail/SampleRegistry.h"
#include "engine/core/cmd/CmdBase.h"

namespace Audio {

class ALInfoCmd : public Cmd::StaticCmd {
public:
    ALInfoCmd()
        : StaticCmd("printALInfo", Cmd::AUDIO, "Prints information about OpenAL")
    {
    }

    void Run(const Cmd::Args&) const override { Print(GetALInfo(State().device.Get(), nullptr)); }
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

namespace {
ALInfoCmd alInfoCmdRegistration;
ListSamplesCmd listSamplesCmdRegistration;
} // namespace

} // namespace Audio
