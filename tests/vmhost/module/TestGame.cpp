#include "tests/vmhost/module/TestGame.h"

#include <csignal>
#include <future>
#include <string>
#include <unistd.h>

#include "engine/core/Errors.h"
#include "engine/vmhost/Writer.h"
#include "engine/vmhost/testdata/TestMessages.h"
#include "tests/vmhost/module/ModuleEnd.h"

#ifndef TEST_MODULE_NAME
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
    _exit(99);
}

} // namespace

int RunModule(int fd)
{
    IPC::Socket socket(fd);
    if (!TEST_MODULE_SILENT)
        SendHandshake(socket);

    std::string scenario;
    ModuleEnd* self = nullptr;
    ModuleEnd module(std::move(socket), [&](uint32_t id, IPC::Reader reader, IPC::Channel& channel) {
            switch (id) {
            case GameInitMsg::kId:
                IPC::HandleMsg<GameInitMsg>(channel, std::move(reader), [&](int32_t) {
                    self->SendMsg<GetCvarMsg>(std::string("test." TEST_MODULE_NAME ".scenario"), scenario);
                    if (scenario == "crash")
                        Crash();
                    if (scenario == "exitcode")
                        _exit(3);
                });
                return;
            case RunFrameMsg::kId:
                IPC::HandleMsg<RunFrameMsg>(channel, std::move(reader), [&](int32_t frame, int32_t& out) {
                    std::string echoed;
                    self->SendMsg<EchoMsg>(std::string(TEST_MODULE_NAME " frame"), echoed);
                    out = frame + static_cast<int32_t>(echoed.size());
                });
                return;
            case ShutdownMsg::kId:
                IPC::HandleMsg<ShutdownMsg>(channel, std::move(reader), [] {});
                return;
            default:
                Sys::Drop("test module: unknown message 0x%x", id);
            }
        });
    self = &module;
    module.Run();

    if (scenario == "ignoreexit") {
        // Neither returns nor reads again: the engine must give up on its own.
        std::promise<void> never;
        never.get_future().wait();
    }
    return 0;
}

} // namespace TestModule
