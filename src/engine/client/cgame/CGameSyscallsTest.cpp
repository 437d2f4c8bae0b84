// The cgame's system calls as the module writes them: each request goes over a real channel
// to the client's dispatcher and the test reads what the module would get back.

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/client/cgame/CGameBrowserMessages.h"
#include "engine/client/cgame/CGameInputMessages.h"
#include "engine/client/cgame/CGameRendererMessages.h"
#include "engine/client/cgame/CGameSnapshotCalls.h"
#include "engine/client/cgame/CGameSyscallMessages.h"
#include "engine/client/cgame/CGameVM.h"
#include "engine/client/records/ReliableCommands.h"
#include "engine/client/records/ClientRecords.h"
#include "engine/client/cgame/detail/CGameSyscallTable.h"
#include "engine/client/testing/ClientFixture.h"
#include "engine/core/testing/CvarCapture.h"
#include "engine/core/testing/DropMessage.h"
#include "engine/vmhost/Message.h"
#include "engine/vmhost/SharedMemory.h"
#include "engine/vmhost/testing/ServicesPeer.h"

namespace {

using namespace CGameMessages;
using ClientTest::ClientFixture;
using Sys::detail::DropMessage;

// Has the shape the peer expects of a service handler, so Call can pass it along while RawDrop
// invokes it directly. The major number is ignored: whatever arrives goes to the cgame's
// dispatcher by its minor alone.
void Serve(uint32_t, uint32_t minor, IPC::Reader reader, IPC::Channel& channel)
{
    cgvm.QVMSyscall(minor, std::move(reader), channel);
}

// The helpers come in two kinds. Call, CallDrop and CommandsOf send well-formed requests through
// the typed message definitions, while RawDrop sends bytes the typed path could not produce. The
// static Add functions write straight into the client's records, standing in for what a server
// would have sent.
class CGameSyscallsTest : public ClientFixture {
protected:
    template <typename Msg, typename... Args>
    typename Msg::Results Call(Args&&... args)
    {
        // The results come back as a tuple, which is why the tests unpack them with std::get or
        // structured bindings. An asynchronous message has nothing to unpack.
        return m_peer.Call<Msg>(Serve, std::forward<Args>(args)...);
    }

    template <typename Msg, typename... Args>
    std::string CallDrop(Args... args)
    {
        // The fallback text makes a call that unexpectedly succeeds fail the comparison with a
        // readable value. It could not be mistaken for a drop whose message is empty.
        return DropMessage([&] { Call<Msg>(args...); }, "<no drop>");
    }

    // A request exactly as written: the id, then whatever the test adds.
    std::string RawDrop(const IPC::Writer& writer)
    {
        // The request leaves by the module's end and is taken in at the engine's end, just as a
        // real one would be. No reply is read afterwards, so this suits only requests that are
        // expected to drop; a reply left on the channel would be taken for the next call's.
        m_peer.module.SendMsg(writer);
        auto received = m_peer.engine.RecvMsg();
        return DropMessage(
            [&] { Serve(0, IPC::MessageMinor(received.first), std::move(received.second), m_peer.engine); }, "<no drop>");
    }

    // Fills ring entry and current snapshot for message number n, carrying server commands
    // up to commandSequence.
    static void AddSnapshot(int32_t n, int32_t serverTime, int32_t commandSequence)
    {
        // Marks sit in the first and last elements of the area mask and the player state, so a
        // copy that stops short or starts late shows up. Slot 0 also holds n, which tells whose
        // player state was returned.
        Client::ClientSnapshot snap;
        snap.valid = true;
        snap.messageNum = n;
        snap.serverTime = serverTime;
        snap.snapFlags = 4;
        snap.ping = 35;
        snap.areamask[0] = 0xA5;
        snap.areamask[31] = 0x5A;
        snap.serverCommandNum = commandSequence;
        snap.playerState.slots[0] = n;
        snap.playerState.slots[149] = -7;
        entityState_t entity {};
        entity.number = 17;
        snap.entities.push_back(entity);
        entity.number = 300;
        snap.entities.push_back(entity);
        // The ring and the current snapshot both need the data: a query finds its snapshot by
        // number in the ring, but the current one sets the newest number that may be asked for.
        // Adding snapshots in rising order therefore matters.
        Client::Game().snapshotRing[static_cast<size_t>(n) % Client::kSnapshotRingSize] = snap;
        Client::Game().snap = snap;
    }

    static void AddServerCommand(const std::string& text)
    {
        Client::ClientConnectionState& clc = Client::Connection();
        // The counter moves first, so on a fresh connection the first command is number 1 and
        // lands in slot 1. Number 0 then means that nothing has been delivered yet.
        ++clc.lastServerCommand;
        clc.serverCommandRing[static_cast<size_t>(clc.lastServerCommand) % Client::kCommandRingSize] = text;
    }

    // The server commands that query n delivers; "<drop> text" when it drops.
    std::string CommandsOf(int32_t n)
    {
        std::string result;
        // Asking has a side effect: a successful query moves the delivered mark forward, so the
        // same call made twice can give different text. Tests that need the commands again must
        // set the mark back themselves.
        const std::string drop = DropMessage([&] {
            auto [found, snapshot] = Call<GetSnapshotMsg>(n);
            result = found ? "found:" : "absent:";
            for (const std::string& command : snapshot.serverCommands)
                result += " " + command;
        });
        return drop.empty() ? result : "<drop> " + drop;
    }

    // GoogleTest builds a new fixture for each test, so each starts with its own channel and no
    // replies left over from another.
    IPCTest::ServicesPeer m_peer;
};

TEST_F(CGameSyscallsTest, RefusedMinorsDropAndServedOnesFollowTheirKind)
{
    using CGameSyscalls::Kind;
    const auto& table = CGameSyscalls::Table();
    std::vector<uint32_t> refused;
    for (uint32_t minor = 14; minor <= 20; ++minor)
        refused.push_back(minor);
    for (uint32_t minor = 22; minor <= 28; ++minor)
        refused.push_back(minor);
    for (uint32_t minor : {31u, 32u, 66u, 68u, 69u, 92u, 93u, 1000u, 65535u})
        refused.push_back(minor);
    for (uint32_t minor = 38; minor <= 53; ++minor)
        refused.push_back(minor);
    // The list holds 7 + 7 + 9 + 16 = 39 numbers, and some lie far beyond the table, hence the
    // bounds check before the row is looked at.
    for (uint32_t minor : refused) {
        SCOPED_TRACE(minor);
        if (minor < table.size()) {
            EXPECT_TRUE(table[minor].kind == Kind::Buffer || table[minor].kind == Kind::Unassigned);
        }
        // Only the id is written. The refusal must come from the number itself, before an argument
        // is read, or the message would complain about a truncated request instead.
        IPC::Writer writer;
        writer.Write(IPC::MessageId(0, static_cast<uint16_t>(minor)));
        EXPECT_EQ(RawDrop(writer), "Bad CGame QVM syscall minor number: " + std::to_string(minor));
    }
    // Every number below 92 not refused is a call with a kind, built or not.
    int calls = 0;
    for (const CGameSyscalls::Row& row : table)
        calls += row.kind == Kind::Sync || row.kind == Kind::Async ? 1 : 0;
    // Four of the refused numbers (92, 93, 1000 and 65535) are not below 92 and must be added
    // back. That leaves 92 - 39 + 4 = 57 rows with a kind.
    EXPECT_EQ(calls, 92 - static_cast<int>(refused.size()) + 4);

    // A synchronous call gets the reply id and its results; an asynchronous one nothing,
    // so the next reply on the channel is the next synchronous call's.
    Client::Static().inputOwners = 6;
    CvarCapture capture;
    // An asynchronous call returns nothing to check, so the log is the evidence that it ran. The
    // level is raised just around the call, because the refusal of mode 3 is looked for in the
    // captured text.
    Cvar::SetValue("logs.level.client.mouse", "debug");
    Call<SetMouseModeMsg>(3);
    Cvar::SetValue("logs.level.client.mouse", "notice");
    Call<SetInputOwnersMsg>(8);
    EXPECT_EQ(std::get<0>(Call<GetInputOwnersMsg>()), 8);
    EXPECT_NE(capture.Text().find("Mouse mode: mode 3 not allowed now"), std::string::npos) << capture.Text();
}

TEST_F(CGameSyscallsTest, EveryCallHasItsHandlerAndTheBrowserAndKeyRowsAnswer)
{
    // A row with a kind but no handler would otherwise show only when a module made that call. The
    // minor number is printed on failure to identify the row.
    for (uint32_t minor = 0; minor < CGameSyscalls::kMinorCount; ++minor) {
        const CGameSyscalls::Row& row = CGameSyscalls::Table()[minor];
        if (row.kind == CGameSyscalls::Kind::Sync || row.kind == CGameSyscalls::Kind::Async) {
            EXPECT_NE(row.handler, nullptr) << minor;
        }
    }
    namespace B = CGameBrowserMessages;
    namespace K = CGameInputMessages;
    // The asynchronous rows send nothing back: each next synchronous reply is its own.
    Call<B::ResetServerStatusRequestsMsg>();
    // The -1 takes the place of a single server number and reaches server 5 as well, as the
    // visibility query further down relies on.
    Call<B::MarkServerVisibleMsg>(0, -1, true);
    Call<B::ResetServerPingsMsg>(0);
    EXPECT_EQ(std::get<0>(Call<B::ServerListCountMsg>(0)), 0);
    EXPECT_EQ(std::get<0>(Call<B::ServerListPingMsg>(0, 5)), -1);
    // Marked visible by the asynchronous call above.
    EXPECT_TRUE(std::get<0>(Call<B::ServerListVisibleMsg>(0, 5)));
    const std::string info = std::get<0>(Call<B::ServerListInfoMsg>(0, 5, 16));
    // The limit of 16 includes the terminating zero, so 15 characters remain: 11 for the first key
    // with its backslash, 2 for its value and 2 of the next key.
    EXPECT_EQ(info, std::string("\\serverload\\0\\c"));
    EXPECT_FALSE(std::get<0>(Call<B::UpdateVisiblePingsMsg>(0)));
    Call<K::ClearKeyStatesMsg>();
    EXPECT_EQ(std::get<0>(Call<K::KeyStatesMsg>(std::vector<Keyboard::Key> {})), std::vector<bool> {});
    // Renderer rows while no renderer runs (the test client starts none).
    EXPECT_EQ(CallDrop<CGameRendererMessages::RegisterVisTestMsg>(), "CGame renderer request while no renderer runs");
}

TEST_F(CGameSyscallsTest, MalformedMessagesDropAndThePermissionComesBack)
{
    // Each case writes a whole message by hand, id included, and names the exact drop text. Too
    // little data, too many bytes and too many handles are told apart by that text.
    struct Case {
        const char* what;
        std::function<void(IPC::Writer&)> body;
        const char* drop;
    };
    // A real mapping is needed because a handle travels beside the bytes of a message, not among
    // them. It must outlive the cases, one of which captures it by reference.
    IPC::SharedMemory memory = IPC::SharedMemory::CreateMapped(64);
    const Case cases[] = {
        {"snapshot number missing", [](IPC::Writer& w) { w.Write(GetSnapshotMsg::kId); }, "IPC: Unexpected end of message"},
        {"half a number", [](IPC::Writer& w) { w.Write(GetUserCmdMsg::kId); w.Write(uint16_t {1}); },
            "IPC: Unexpected end of message"},
        {"text shorter than its length", [](IPC::Writer& w) { w.Write(SendClientCommandMsg::kId); w.Write(uint32_t {50}); w.Write(uint32_t {0}); },
            "IPC: Unexpected end of message"},
        {"a byte too many", [](IPC::Writer& w) { w.Write(GetInputOwnersMsg::kId); w.Write(uint8_t {0}); },
            "Reader: Unread bytes at end of message"},
        {"async with a byte too many", [](IPC::Writer& w) { w.Write(SetMouseModeMsg::kId); w.Write(int32_t {1}); w.Write(uint8_t {0}); },
            "Reader: Unread bytes at end of message"},
        {"a handle too many", [&](IPC::Writer& w) { w.Write(GetCurrentCmdNumberMsg::kId); w.Write(memory); },
            "Reader: Unread handles at end of message"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IPC::Writer writer;
        c.body(writer);
        EXPECT_EQ(RawDrop(writer), c.drop);
    }

    // A drop from inside an operation leaves the permission as it was before the call.
    Client::Game().commandNumber = 4;
    // Both starting values are tried, since a handler that always left the permission on, or
    // always off, would pass with just one of them.
    for (bool before : {true, false}) {
        SCOPED_TRACE(before);
        m_peer.engine.SetCanSendSync(before);
        EXPECT_EQ(CallDrop<GetUserCmdMsg>(5), "CL_GetUserCmd: 5 >= 4");
        EXPECT_EQ(m_peer.engine.CanSendSync(), before);
        Call<SetMouseModeMsg>(1);
        EXPECT_EQ(m_peer.engine.CanSendSync(), before);
    }
}

TEST_F(CGameSyscallsTest, SnapshotQueries)
{
    AddServerCommand("print one");
    AddServerCommand("popup menu");
    AddServerCommand("print three");
    // Snapshot 40 carries commands up to 2 and snapshot 41 up to 3. Asking for 41 first must
    // therefore deliver all that is pending, including what 40 carried.
    AddSnapshot(40, 5000, 2);
    AddSnapshot(41, 5050, 3);

    auto [found, snapshot] = Call<GetSnapshotMsg>(41);
    ASSERT_TRUE(found);
    EXPECT_EQ(snapshot.flags, 4);
    EXPECT_EQ(snapshot.ping, 35);
    EXPECT_EQ(snapshot.serverTime, 5050);
    EXPECT_EQ(snapshot.areamask[0], 0xA5);
    EXPECT_EQ(snapshot.areamask[31], 0x5A);
    EXPECT_EQ(snapshot.playerState.slots[0], 41);
    EXPECT_EQ(snapshot.playerState.slots[149], -7);
    ASSERT_EQ(snapshot.entities.size(), 2u);
    EXPECT_EQ(snapshot.entities[1].number, 300);
    // The consumed "popup" is never listed, yet counts as delivered.
    EXPECT_EQ(snapshot.serverCommands, (std::vector<std::string> {"print one", "print three"}));
    EXPECT_EQ(Client::Connection().lastDeliveredServerCommand, 3);

    // Same snapshot, second request: it is still found, but the mark already stands at 3, so there
    // are no commands left to list.
    EXPECT_EQ(CommandsOf(41), "found:");
    // An older snapshot delivers nothing and moves nothing back: the next newer one does
    // not deliver "print three" again.
    EXPECT_EQ(CommandsOf(40), "found:");
    EXPECT_EQ(Client::Connection().lastDeliveredServerCommand, 3);
    AddServerCommand("print four");
    AddSnapshot(42, 5100, 4);
    EXPECT_EQ(CommandsOf(42), "found: print four");

    // A number above the newest snapshot is an error and drops, whereas one that is too old is
    // merely reported as not found.
    EXPECT_EQ(CommandsOf(43), "<drop> CL_GetSnapshot: snapshotNumber > cl.snapshot.messageNum");
    // Out of the ring, far below it (no wrap into the ring), not decoded.
    for (int32_t n : {42 - 32, -2147483647 - 1, 39}) {
        SCOPED_TRACE(n);
        auto [old, empty] = Call<GetSnapshotMsg>(n);
        EXPECT_FALSE(old);
        EXPECT_EQ(empty.serverTime, 0);
        EXPECT_EQ(empty.playerState.slots[0], 0);
        EXPECT_TRUE(empty.entities.empty());
        EXPECT_TRUE(empty.serverCommands.empty());
    }

    auto [number, serverTime] = Call<GetCurrentSnapshotNumberMsg>();
    EXPECT_EQ(number, 42);
    EXPECT_EQ(serverTime, 5100);
}

TEST_F(CGameSyscallsTest, ServerCommandsLostOrNotYetReceived)
{
    Client::ClientConnectionState& clc = Client::Connection();
    AddServerCommand("print one");
    // The snapshot claims commands up to 2 while just one has been added, so delivery reaches a
    // number that has not arrived.
    AddSnapshot(10, 1000, 2);
    EXPECT_EQ(CommandsOf(10), "<drop> CL_FillServerCommand: requested a command not received");

    // 300 commands arrive undelivered: the oldest 44 are overwritten.
    for (int i = 0; i < 299; ++i)
        AddServerCommand("print more");
    AddSnapshot(11, 1050, 300);
    // The mark is put back to 0 before each attempt so that delivery starts at the overwritten
    // commands, whatever the previous query did to it.
    clc.lastDeliveredServerCommand = 0;
    EXPECT_EQ(CommandsOf(11), "<drop> CL_FillServerCommand: a reliable command was cycled out");
    clc.lastDeliveredServerCommand = 0;
    // During demo playback the same loss is tolerated: the reply lists no commands, yet the mark
    // still jumps to 300. That is why the query for snapshot 12 lists just command 301.
    clc.demoPlaying = true;
    EXPECT_EQ(CommandsOf(11), "found:");
    EXPECT_EQ(clc.lastDeliveredServerCommand, 300);

    // "map_restart" reaches the cgame, and the engine's handling runs once.
    clc.demoPlaying = false;
    AddServerCommand("map_restart");
    AddSnapshot(12, 1100, 301);
    // The 77 is a marker in the stored user commands. Finding 0 there after the query shows that
    // the engine's own restart handling ran as part of delivering the command.
    Client::Game().commands[5].serverTime = 77;
    EXPECT_EQ(CommandsOf(12), "found: map_restart");
    EXPECT_EQ(Client::Game().commands[5].serverTime, 0);
}

TEST_F(CGameSyscallsTest, UsercmdQueries)
{
    Client::ClientGame& cl = Client::Game();
    cl.commandNumber = 1000;
    // These are 64 consecutive numbers, 937 to 1000, each with a time that identifies it. In a
    // ring of 64, number 936 would share a slot with 1000, so without an age check it would return
    // 10000 instead of being absent.
    for (int32_t n = 1000 - 63; n <= 1000; ++n)
        cl.commands[static_cast<size_t>(n) % Client::kUsercmdRingSize].serverTime = n * 10;
    EXPECT_EQ(std::get<0>(Call<GetCurrentCmdNumberMsg>()), 1000);
    struct Case {
        int32_t number;
        bool found;
        int32_t serverTime;
    };
    for (const Case& c : {Case {1000, true, 10000}, Case {937, true, 9370}, Case {936, false, 0},
             Case {-2147483647 - 1, false, 0}}) {
        SCOPED_TRACE(c.number);
        auto [found, command] = Call<GetUserCmdMsg>(c.number);
        EXPECT_EQ(found, c.found);
        EXPECT_EQ(command.serverTime, c.serverTime);
        const userCommand_t zero {};
        if (!found) {
            // Comparing the whole struct with a zeroed one catches stale data in any field of a
            // command that was not found, not just in its time.
            EXPECT_EQ(std::memcmp(&command, &zero, sizeof(zero)), 0);
        }
    }
    EXPECT_EQ(CallDrop<GetUserCmdMsg>(1001), "CL_GetUserCmd: 1001 >= 1000");
}

TEST_F(CGameSyscallsTest, ForwardingCalls)
{
    Client::Static().state = Client::ConnState::Active;
    Call<SendClientCommandMsg>(std::string("  say hello"));
    // The leading spaces of the request are gone by the time the command is pending.
    EXPECT_EQ(CL_PendingReliableCommands(), (std::vector<std::string> {"say hello"}));

    Call<SetUserCmdValueMsg>(0x1234, 7, 0.5f);
    EXPECT_EQ(Client::Game().cgameUsercmdValues.userCmdValue, 0x1234);
    EXPECT_EQ(Client::Game().cgameUsercmdValues.userCmdFlags, 7);
    EXPECT_EQ(Client::Game().cgameUsercmdValues.sensitivityFactor, 0.5f);

    struct Quote {
        int32_t maxLength;
        const char* text;
        std::string reply;
    };
    // The last case passes the largest limit with a short text, which must come back whole and
    // without an allocation of that size.
    for (const Quote& q : {Quote {100, "plain", "plain"}, Quote {100, "two words", "\"two words\""},
             Quote {4, "two words", "\"tw"}, Quote {1, "abc", ""}, Quote {2147483647, "abc", "abc"}}) {
        SCOPED_TRACE(q.text);
        EXPECT_EQ(std::get<0>(Call<QuoteStringMsg>(q.maxLength, std::string(q.text))), q.reply);
    }
    EXPECT_EQ(CallDrop<QuoteStringMsg>(0, std::string("abc")), "Zk_strncpyz: destsize < 1");
    EXPECT_EQ(CallDrop<QuoteStringMsg>(-5, std::string("abc")), "Zk_strncpyz: destsize < 1");

    // The console bit stays while the console is open; otherwise the module's bits hold.
    struct Owners {
        int32_t before, asked, after;
    };
    // The cases cover the console bit (1) kept against a request for 0, kept beside new bits,
    // absent with the rest cleared, and set by the module itself.
    for (const Owners& o : {Owners {1, 0, 1}, Owners {1, 6, 7}, Owners {2, 0, 0}, Owners {0, 5, 5}}) {
        // Packs both inputs into one number for the failure trace: before 1 and asked 6 read as
        // 106.
        SCOPED_TRACE(o.before * 100 + o.asked);
        Client::Static().inputOwners = o.before;
        Call<SetInputOwnersMsg>(o.asked);
        EXPECT_EQ(std::get<0>(Call<GetInputOwnersMsg>()), o.after);
    }

    // Audio is down in this test: the handle of a sound nobody can play.
    EXPECT_EQ(std::get<0>(Call<RegisterSoundMsg>(std::string("sound/misc/menu1.wav"))), 0);
    // No module runs: the redraw draws nothing and the call is answered.
    Call<UpdateScreenMsg>();
}

} // namespace
