#pragma once

// A host and a module thread for measuring calls: the host serves no module calls, the
// thread answers every call of one message type until the exit request.

#include <string>
#include <thread>
#include <utility>

#include "engine/vmhost/Channel.h"
#include "engine/vmhost/SyncCall.h"
#include "engine/vmhost/VMBase.h"

namespace IPCTest {

class SilentHost : public VM::VMBase {
public:
    explicit SilentHost(std::string name)
        : VMBase(std::move(name))
    {
    }
    void Syscall(uint32_t, IPC::Reader, IPC::Channel&) override {}
};

// Serves Msg on the module's end with `service` (as IPC::HandleMsg takes it); join it after
// the host has sent the exit request.
template <typename Msg, typename Service>
std::thread StartAnsweringPeer(IPC::Socket module, Service service)
{
    return std::thread([channel = IPC::Channel(std::move(module)), service]() mutable {
        for (;;) {
            auto [id, reader] = channel.RecvMsg();
            if (id == IPC::kExitId)
                return;
            IPC::HandleMsg<Msg>(channel, std::move(reader), service);
        }
    });
}

} // namespace IPCTest
