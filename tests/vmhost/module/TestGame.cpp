/*
 * Plays the engine's peer over one socket, behaving as a scenario cvar tells it. RunModule writes
 * the handshake on the bare socket, then hands the socket to a ModuleEnd whose Run passes each
 * engine message to one handler. The first init call fetches the scenario and may create a game or
 * cgame object, which from then on sees messages before the handler's own switch. Handlers call
 * back into the engine while their own call is still open, and what they observed goes out through
 * cvars under a common prefix.
 */
#include "tests/vmhost/module/TestGame.h"

#include <chrono>
#include <csignal>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>

#include "engine/core/cmd/CmdArgs.h"
#include "engine/core/errors/Errors.h"
#include "engine/vmhost/CommonMessages.h"
#include "engine/vmhost/Writer.h"
#include "engine/vmhost/testing/TestMessages.h"
#include "tests/vmhost/game/CGame.h"
#include "tests/vmhost/game/SGame.h"
#include "tests/vmhost/module/ModuleEnd.h"

#ifndef TEST_MODULE_NAME
// Has to be a string literal, since it is joined to its neighbours at compile time: the default
// gives the prefix "test.sgame." and the command "sgame_cmd".
#define TEST_MODULE_NAME "sgame"
#endif
#ifndef TEST_MODULE_PROTOCOL
#define TEST_MODULE_PROTOCOL 4
#endif
#ifndef TEST_MODULE_ABI
#define TEST_MODULE_ABI "0.54.0"
#endif
#ifndef TEST_MODULE_UNRELEASED
#define TEST_MODULE_UNRELEASED true
#endif
#ifndef TEST_MODULE_SILENT
#define TEST_MODULE_SILENT false
#endif

namespace TestModule {

namespace {

using namespace IPCTest;

void SendHandshake(const IPC::Socket& socket)
{
    IPC::Writer handshake;
    handshake.Write(static_cast<uint32_t>(TEST_MODULE_PROTOCOL));
    handshake.Write(std::string(TEST_MODULE_ABI));
    handshake.Write(static_cast<bool>(TEST_MODULE_UNRELEASED));
    socket.SendMsg(handshake);
}

[[noreturn]] void Crash()
{
    // A sanitizer's own handler would turn the signal into an exit status.
    std::signal(SIGSEGV, SIG_DFL);
    std::raise(SIGSEGV);
    // Reached only if raise returns, as it does when the signal is blocked; it also keeps the
    // noreturn promise.
    _exit(99);
}

const std::string kPrefix = "test." TEST_MODULE_NAME ".";

// The "services" scenario: a command, registered twice, and a cvar of the module's own.
void RegisterServices(ModuleEnd& module)
{
    module.SendMsg<VM::AddCommandMsg>(std::string(TEST_MODULE_NAME "_cmd"), std::string("the test module's command"));
    module.SendMsg<VM::AddCommandMsg>(std::string(TEST_MODULE_NAME "_cmd"), std::string("registered again"));
    module.SendMsg<VM::RegisterCvarMsg>(kPrefix + "var", std::string("the test module's cvar"), int32_t {0}, std::string("5"));
}

// What the module's command does, by its first argument; it reports through cvars of the
// engine, since it has no other way out.
void RunCommand(ModuleEnd& module, const std::string& text)
{
    Cmd::Args args(text);
    // Joined with "|" to show where the text was split: "sgame_cmd cvars 7" becomes
    // "sgame_cmd|cvars|7".
    std::string tokens;
    for (int i = 0; i < args.Argc(); i++)
        tokens += (i ? "|" : "") + args.Argv(i);
    // Both reports go out before the action runs, so they are there whatever the action does.
    module.SendMsg<VM::SetCvarMsg>(kPrefix + "lastcmd", text);
    module.SendMsg<VM::SetCvarMsg>(kPrefix + "tokens", tokens);

    const std::string& action = args.Argv(1);
    if (action == "cvars") {
        std::string before;
        module.SendMsg<VM::GetCvarMsg>(kPrefix + "var", before);
        module.SendMsg<VM::SetCvarMsg>(kPrefix + "var", args.Argv(2));
        std::string after;
        module.SendMsg<VM::GetCvarMsg>(kPrefix + "var", after);
        bool added = false;
        module.SendMsg<VM::AddCvarFlagsMsg>(kPrefix + "var", int32_t {0x1}, added);
        // Starts as the opposite of "added" above, so that a 0 for the missing cvar has to come
        // from the engine's reply and not from the initial value.
        bool addedMissing = true;
        module.SendMsg<VM::AddCvarFlagsMsg>(kPrefix + "missing", int32_t {0x1}, addedMissing);
        module.SendMsg<VM::SetCvarMsg>(kPrefix + "result",
            "before=" + before + " after=" + after + " added=" + std::to_string(added) + " missing=" + std::to_string(addedMissing));
    } else if (action == "secret") {
        // The second argument is a full cvar name, used without the prefix. The read comes before
        // the write, so the result holds the value from before the module's own attempt.
        std::string value;
        module.SendMsg<VM::GetCvarMsg>(args.Argv(2), value);
        module.SendMsg<VM::SetCvarMsg>(args.Argv(2), std::string("set by the module"));
        module.SendMsg<VM::SetCvarMsg>(kPrefix + "result", "read=" + value);
    } else if (action == "print") {
        module.SendMsg<VM::EnvPrintMsg>(args.Argv(2));
    } else if (action == "error") {
        module.SendMsg<VM::ErrorMsg>(args.Argv(2));
    }
}

} // namespace

int RunModule(int fd)
{
    IPC::Socket socket(fd);
    if (!TEST_MODULE_SILENT)
        SendHandshake(socket);

    std::string scenario;
    std::string marker;
    // The handler is built as an argument of ModuleEnd's constructor but has to send through that
    // same object, so it goes through this pointer. It must be set before Run, which starts the
    // handler's calls.
    ModuleEnd* self = nullptr;
    std::unique_ptr<SGame> game;
    std::unique_ptr<CGame> cgame;
    ModuleEnd module(std::move(socket), [&](uint32_t id, IPC::Reader reader, IPC::Channel& channel) {
            // Both pointers are null until the init call, which therefore reaches the switch. The
            // reader is not moved here, because a declined message still needs it below.
            if (game && game->Handle(id, reader, channel))
                return;
            if (cgame && cgame->Handle(id, reader, channel))
                return;
            switch (id) {
            case GameInitMsg::kId:
                IPC::HandleMsg<GameInitMsg>(channel, std::move(reader), [&](int32_t engineTime) {
                    self->SendMsg<GetCvarMsg>(kPrefix + "scenario", scenario);
                    // Fetched now because the name is used after the exit request, when the engine
                    // no longer answers calls.
                    if (scenario == "unread")
                        self->SendMsg<GetCvarMsg>(kPrefix + "marker", marker);
                    if (scenario == "crash")
                        Crash();
                    if (scenario == "exitcode")
                        _exit(3);
                    if (scenario == "services")
                        RegisterServices(*self);
                    // "cgame" does not begin with "game", so at most one of the two objects is
                    // made. The whole name is passed on, since endings such as "game-deny" select
                    // variants.
                    if (scenario.starts_with("cgame")) {
                        cgame = std::make_unique<CGame>(*self, scenario);
                        cgame->StartUp(engineTime);
                    }
                    if (scenario.starts_with("game")) {
                        game = std::make_unique<SGame>(*self, kPrefix + "events", scenario);
                        game->StartUp(engineTime);
                    }
                });
                if (scenario == "unread") {
                    // Answered: the engine reads nothing more before it stops the module.
                    for (int i = 0; i < 3; ++i)
                        self->SendMsg<VM::DispatchLogEventMsg>(std::string("unread ") + std::to_string(i), int32_t {7});
                    std::this_thread::sleep_for(std::chrono::milliseconds(200));
                }
                return;
            case VM::ExecuteCommandMsg::kId:
                IPC::HandleMsg<VM::ExecuteCommandMsg>(channel, std::move(reader), [&](const std::string& text) {
                    RunCommand(*self, text);
                });
                return;
            case VM::CompleteCommandMsg::kId:
                IPC::HandleMsg<VM::CompleteCommandMsg>(channel, std::move(reader),
                    [&](int32_t argNum, const std::string& text, const std::string& prefix,
                        std::vector<std::pair<std::string, std::string>>& candidates) {
                        // Each input shows up in the result: argument 1 of "sgame_cmd a" with
                        // prefix "a" gives "aone" with "argument 1" and "atwo" with "sgame_cmd".
                        candidates = {{prefix + "one", "argument " + std::to_string(argNum)}, {prefix + "two", Cmd::Args(text).Argv(0)}};
                    });
                return;
            case VM::CvarOnValueChangedMsg::kId:
                IPC::HandleMsg<VM::CvarOnValueChangedMsg>(channel, std::move(reader),
                    [&](const std::string& name, const std::string& value, bool& accepted, std::string& description) {
                        // Just the value "refused" is turned down; the description is filled in
                        // either way.
                        accepted = value != "refused";
                        description = "module saw " + name + "=" + value;
                    });
                return;
            case RunFrameMsg::kId:
                IPC::HandleMsg<RunFrameMsg>(channel, std::move(reader), [&](int32_t frame, int32_t& out) {
                    std::string echoed;
                    self->SendMsg<EchoMsg>(std::string(TEST_MODULE_NAME " frame"), echoed);
                    // The result depends on the nested call's reply: "sgame frame" has 11
                    // characters, so frame 100 gives 111 if the text comes back unchanged.
                    out = frame + static_cast<int32_t>(echoed.size());
                });
                return;
            case ShutdownMsg::kId:
                // The empty body still answers the call; the loop goes on until the exit request.
                IPC::HandleMsg<ShutdownMsg>(channel, std::move(reader), [] {});
                return;
            default:
                // The drop leaves through Run and RunModule to the entry point, where the
                // executable returns 1 and the library's thread ends.
                Sys::Drop("test module: unknown message 0x%x", id);
            }
        });
    self = &module;
    module.Run();
    if (scenario == "unread")
        std::ofstream(marker) << "exit read";

    if (scenario == "ignoreexit") {
        // Neither returns nor reads again: the engine must give up on its own.
        std::promise<void> never;
        // The promise stays in scope unfulfilled, so the wait cannot end, not even with a broken
        // promise.
        never.get_future().wait();
    }
    return 0;
}

} // namespace TestModule
