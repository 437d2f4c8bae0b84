#pragma once

// Both ends of a module channel in one test: a test writes the module's request, the
// engine's service handles it and the test reads the reply.

#include <thread>
#include <tuple>
#include <utility>

#include <gtest/gtest.h>

#include "engine/core/errors/Errors.h"
#include "engine/vmhost/Channel.h"
#include "engine/vmhost/Message.h"
#include "engine/vmhost/Serialize.h"
#include "engine/vmhost/VMBase.h"
#include "engine/vmhost/Writer.h"

namespace IPCTest {

// A host that is never started: the services need one, these tests never call the module.
class IdleHost : public VM::VMBase {
public:
    IdleHost()
        : VMBase("sgame")
    {
    }
    void Syscall(uint32_t id, IPC::Reader, IPC::Channel&) override { Sys::Drop("idle host: system call 0x%x", id); }
};

class ServicesPeer {
public:
    ServicesPeer()
    {
        auto [engineEnd, moduleEnd] = IPC::Socket::CreatePair();
        engine = IPC::Channel(std::move(engineEnd));
        module = IPC::Channel(std::move(moduleEnd));
    }

    // Sends the request, lets serve(major, minor, reader, channel) handle it and returns the
    // reply's results (none for a plain message).
    template <typename Msg, typename Serve, typename... Args>
    typename Msg::Results Call(Serve&& serve, Args&&... args)
    {
        IPC::Writer writer;
        writer.Write(Msg::kId);
        writer.Write(typename Msg::Arguments {std::forward<Args>(args)...});
        SendAndServe(writer, serve);
        if constexpr (Msg::kSynchronous) {
            auto [id, reader] = module.RecvMsg();
            EXPECT_EQ(id, IPC::kReplyId);
            auto results = reader.Read<typename Msg::Results>();
            reader.CheckEndRead();
            return results;
        } else {
            return {};
        }
    }

    // A request of only an id, for the unknown ones.
    template <typename Serve>
    void CallRaw(uint32_t id, Serve&& serve)
    {
        IPC::Writer writer;
        writer.Write(id);
        SendAndServe(writer, serve);
    }

    IPC::Channel engine;
    IPC::Channel module;

private:
    // A request larger than the socket's buffer is sent while the engine reads it; the
    // sender is done once the engine has the whole message, a drop of the service included.
    template <typename Serve>
    void SendAndServe(const IPC::Writer& writer, Serve& serve)
    {
        std::jthread sender([&] { module.SendMsg(writer); });
        auto [id, reader] = engine.RecvMsg();
        serve(IPC::MessageMajor(id), IPC::MessageMinor(id), std::move(reader), engine);
    }
};

} // namespace IPCTest
