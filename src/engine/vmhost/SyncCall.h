#pragma once

// Calls and message handlers over a channel, the same at both ends of a connection.
//
// A call (`SendMsg` of a SyncMessage) sends the message and waits for the reply; any
// other message that arrives meanwhile is the peer calling back, and goes to the host's
// HandleSyscallMsg, which may call again, so calls nest on the one channel.
//
// A Host supplies:
//   void HandleSyscallMsg(uint32_t id, IPC::Reader reader);
//   void LogSyscall(IPC::CallDirection direction, IPC::CallPhase phase, uint32_t id);

#include <cstddef>
#include <cstdint>
#include <tuple>
#include <type_traits>
#include <utility>

#include "engine/core/errors/Errors.h"
#include "engine/vmhost/Channel.h"
#include "engine/vmhost/Message.h"
#include "engine/vmhost/Serialize.h"
#include "engine/vmhost/Writer.h"

namespace IPC {

enum class CallDirection { Outgoing, Incoming };
enum class CallPhase { Start, End };

namespace detail {

template <typename Msg, typename All, size_t... I>
Writer BuildMessage(All& all, std::index_sequence<I...>)
{
    Writer writer;
    writer.Write(Msg::kId);
    (writer.Write(static_cast<const std::tuple_element_t<I, typename Msg::Arguments>&>(std::get<I>(all))), ...);
    return writer;
}

template <typename Msg, size_t kOffset, typename All, size_t... J>
void ReadResults(Reader& reader, All& all, std::index_sequence<J...>)
{
    ((std::get<kOffset + J>(all) = reader.Read<std::tuple_element_t<J, typename Msg::Results>>()), ...);
}

} // namespace detail

// Sends `Msg` with its arguments; for a synchronous message then waits for the reply and
// reads its results into the trailing out values. Drops on every failure of the channel,
// and without sending anything when a synchronous message is not allowed now.
template <typename Msg, typename Host, typename... Values>
void SendMsg(Channel& channel, Host& host, Values&&... values)
{
    constexpr size_t kArguments = std::tuple_size_v<typename Msg::Arguments>;
    constexpr size_t kResults = std::tuple_size_v<typename Msg::Results>;
    static_assert(sizeof...(Values) == kArguments + kResults, "arguments, then one out value per result");
    auto all = std::forward_as_tuple(std::forward<Values>(values)...);

    if constexpr (!Msg::kSynchronous) {
        channel.SendMsg(detail::BuildMessage<Msg>(all, std::make_index_sequence<kArguments>()));
    } else {
        host.LogSyscall(CallDirection::Outgoing, CallPhase::Start, Msg::kId);
        if (!channel.CanSendSync())
            Sys::Drop("Attempting to send a SyncMessage while handling a Message or in VM toplevel with id: 0x%x", Msg::kId);
        channel.SendMsg(detail::BuildMessage<Msg>(all, std::make_index_sequence<kArguments>()));
        for (;;) {
            auto [id, reader] = channel.RecvMsg();
            if (id == kReplyId) {
                // What the results leave unread is discarded with the reader.
                detail::ReadResults<Msg, kArguments>(reader, all, std::make_index_sequence<kResults>());
                break;
            }
            host.HandleSyscallMsg(id, std::move(reader));
        }
        host.LogSyscall(CallDirection::Outgoing, CallPhase::End, Msg::kId);
    }
}

// Serves one received message of type `Msg`: reads its arguments, checks that nothing is
// left, runs `service(arguments..., results&...)` and, for a synchronous message, sends
// the reply. While a plain message is served no call may be started on the channel.
template <typename Msg, typename Service>
void HandleMsg(Channel& channel, Reader reader, Service&& service)
{
    typename Msg::Arguments arguments = reader.Read<typename Msg::Arguments>();
    reader.CheckEndRead();
    typename Msg::Results results;
    {
        CanSendSyncScope scope(channel, Msg::kSynchronous);
        std::apply(
            [&](auto&... argument) {
                std::apply([&](auto&... result) { service(std::move(argument)..., result...); }, results);
            },
            arguments);
    }
    if constexpr (Msg::kSynchronous) {
        Writer writer;
        writer.Write(kReplyId);
        writer.Write(results);
        channel.SendMsg(writer);
    }
}

} // namespace IPC
