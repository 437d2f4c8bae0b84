#include <benchmark/benchmark.h>

#include "engine/client/input/Buttons.h"
#include "engine/client/records/ClientRecords.h"
#include "engine/client/input/UsercmdBuilder.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/server/records/ApplicationSeams.h"

// The builder runs once per client frame; with every input it reads in use it should stay a
// small part of a frame, next to the no-input command it replaced.
namespace {

int benchTime = 0;

void SetUpInput(const char* accelStyle)
{
    const char* const values[][2] = { { "cl_yawspeed", "140" }, { "cl_pitchspeed", "140" },
        { "cl_anglespeedkey", "1.5" }, { "cl_run", "1" }, { "sensitivity", "5" }, { "cl_mouseAccel", "0.5" },
        { "cl_mouseAccelStyle", accelStyle }, { "cl_mouseAccelOffset", "5" }, { "cl_showmouserate", "0" },
        { "cl_freelook", "1" }, { "m_pitch", "0.022" }, { "m_yaw", "0.022" }, { "m_forward", "0.25" },
        { "m_side", "0.25" }, { "m_filter", "1" }, { "in_gameControllerAvailable", "0" }, { "j_pitch", "0.022" },
        { "j_yaw", "-0.022" }, { "j_forward", "-0.25" }, { "j_side", "0.25" }, { "j_up", "1" },
        { "j_pitch_axis", "3" }, { "j_yaw_axis", "4" }, { "j_forward_axis", "1" }, { "j_side_axis", "0" },
        { "j_up_axis", "2" }, { "cl_doubletapdelay", "250" } };
    for (const auto& [name, value] : values) {
        Cvar_Get(name, value, 0);
        Cvar_Set(name, value);
    }
    Client::Game() = {};
    Client::Game().cgameUsercmdValues = { 3, 1, 1.0f };
    Client::Static().frameMsec = 16;
    Client::Static().inputOwners = 0;
    SV_SetFrameTimeFunction([] { return benchTime; });
    benchTime = 100000;
}

void TearDownInput()
{
    Client::Buttons() = {};
    Client::Game() = {};
    SV_SetFrameTimeFunction(nullptr);
}

// What the client sent before the builder: the rendered time and no input.
void BM_NoInputCommand(benchmark::State& state)
{
    SetUpInput("0");
    Client::ClientGame& cl = Client::Game();
    for (auto _ : state) {
        ++cl.commandNumber;
        userCommand_t& command = cl.commands[static_cast<size_t>(cl.commandNumber & (Client::kUsercmdRingSize - 1))];
        command = {};
        command.serverTime = cl.renderTime;
        benchmark::DoNotOptimize(command);
    }
    TearDownInput();
}
BENCHMARK(BM_NoInputCommand);

void BM_BuildUsercmdNoInput(benchmark::State& state)
{
    SetUpInput("0");
    Client::Buttons() = {};
    for (auto _ : state) {
        benchTime += 16;
        CL_BuildUsercmd();
    }
    benchmark::DoNotOptimize(Client::Game().commands);
    TearDownInput();
}
BENCHMARK(BM_BuildUsercmdNoInput);

// Every button held, the mouse moving with acceleration (0 linear, 1 power curve), all six
// axes deflected, and "forward" tapped so that the double-tap window is always open.
void BM_BuildUsercmdAllInput(benchmark::State& state)
{
    SetUpInput(state.range(0) == 0 ? "0" : "1");
    for (Client::ButtonState& button : Client::Buttons()) {
        button.active = true;
        button.downTime = benchTime;
    }
    for (int axis = 0; axis < Client::kControllerAxes; ++axis)
        CL_JoystickEvent(axis, 1000 * (axis + 1));
    int frame = 0;
    for (auto _ : state) {
        benchTime += 16;
        Client::Buttons()[2].active = (++frame & 2) != 0;
        CL_MouseEvent(7, -3);
        CL_BuildUsercmd();
    }
    benchmark::DoNotOptimize(Client::Game().commands);
    TearDownInput();
}
BENCHMARK(BM_BuildUsercmdAllInput)->Arg(0)->Arg(1);

} // namespace
