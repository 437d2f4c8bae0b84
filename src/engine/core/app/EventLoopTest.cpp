/*
 * Runs Com_EventLoop on events queued in the ring, on loopback packets and on datagrams sent to a
 * real socket, and compares what the consumers recorded. The fixture installs callbacks that
 * append characters to one vector and packets, tagged with their side, to another. Cvars, the
 * event ring, the client records and the receivers belong to the whole process, so they are reset
 * on both sides of a test. Key bindings, key releases and console text end up as buffered
 * commands, so those tests run Cmd::ExecuteCommandBuffer after the loop before they look at
 * results. A derived fixture opens the sockets on top of this.
 */
#include "engine/core/app/EventLoop.h"

#include <cstdlib>
#include <string>
#include <vector>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/client/records/ClientRecords.h"
#include "engine/client/input/KeyBindings.h"
#include "engine/client/input/KeyNames.h"
#include "engine/client/input/KeyStates.h"
#include "engine/client/console/GraphicalConsole.h"
#include "engine/client/input/CGameInput.h"
#include "engine/client/testing/ResetClient.h"
#include "engine/core/cmd/CmdBuffer.h"
#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/errors/Errors.h"
#include "engine/core/event/EventQueue.h"
#include "engine/core/app/PacketEvent.h"
#include "engine/core/testing/CaptureTarget.h"
#include "engine/core/testing/CmdTestSupport.h"
#include "engine/core/testing/DropMessage.h"
#include "engine/network/Loopback.h"
#include "engine/network/Message.h"
#include "engine/network/NetChannel.h"
#include "engine/network/NetPacket.h"
#include "engine/network/NetConfig.h"
#include "engine/vmhost/Channel.h"

namespace {

using testing::HasSubstr;

using Sys::detail::DropMessage;

// One delivered packet, with its bytes copied so that they can be compared after the receiver has
// returned.
struct Received {
    char side; // 'c' client, 's' server
    std::vector<uint8_t> bytes;
};

class EventLoop : public testing::Test {
protected:
    void SetUp() override
    {
        Cvar::SetValue("logs.suppression.enabled", "off");
        Cvar::SetValue("sv_running", "0");
        Cvar::SetValue("com_dropsim", "0");
        Cvar::SetValue("com_consoleCommand", "");
        // A test that ends in a drop can leave events in the ring, and they would reach this
        // test's consumers first.
        Sys::ClearQueuedEvents();
        Sys::ResetDropSimulation();
        Net::ClearLoopback();
        Client::ResetForTests();
        // Runs off commands that are still buffered, before the test registers its recorders and
        // could count them as its own.
        Cmd::ExecuteCommandBuffer();
        // Installed after the client reset, so that the reset cannot take it away. Like the
        // receivers below, it captures the fixture.
        Client::CGameInput().character = [this](int character) { chars.push_back(character); };
        Sys::PacketReceivers& receivers = Sys::GetPacketReceivers();
        receivers.client = [this](const netAddress_t&, msg_t& msg) { Record('c', msg); };
        receivers.server = [this](const netAddress_t&, msg_t& msg) { Record('s', msg); };
    }
    void TearDown() override
    {
        Sys::ClearQueuedEvents();
        Net::ClearLoopback();
        Client::ResetForTests();
        // The receivers hold a pointer to this fixture, which is destroyed after TearDown, so they
        // must not stay registered.
        Sys::GetPacketReceivers() = {};
        Cvar::SetValue("sv_running", "0");
        Cvar::SetValue("com_dropsim", "0");
        Cmd::ExecuteCommandBuffer();
    }

    // Takes the packet from its first byte, whatever the read position, so tests compare all of
    // usedBytes.
    void Record(char side, const msg_t& msg)
    {
        packets.push_back({side, std::vector<uint8_t>(msg.data, msg.data + msg.usedBytes)});
    }

    // Queues a packet as if it had come from the network. Only the address type is filled in, as
    // the fixture's receivers ignore the sender.
    static void QueuePacket(std::vector<uint8_t> bytes)
    {
        netAddress_t from;
        from.type = Net::AddressType::Ip;
        Com_QueueEvent(std::make_unique<Sys::PacketEvent>(from, std::move(bytes)));
    }

    std::vector<int> chars;
    std::vector<Received> packets;
};

TEST_F(EventLoop, OverflowLosesTheFirstEventQueued)
{
    // The bound is inclusive, so one event more than the ring holds is queued. Event 0 is lost and
    // 1 to kEventRingSize arrive, which is still kEventRingSize characters.
    for (int i = 0; i <= Sys::kEventRingSize; ++i)
        Com_QueueEvent(std::make_unique<Sys::CharEvent>(i));
    Com_EventLoop();
    ASSERT_EQ(chars.size(), static_cast<size_t>(Sys::kEventRingSize));
    EXPECT_EQ(chars.front(), 1);
    EXPECT_EQ(chars.back(), Sys::kEventRingSize);
}

TEST_F(EventLoop, ADropLeavesTheRestQueuedForTheNextCall)
{
    // Axis 6 is one past the last valid axis and drops; axis 5 and 'b' behind it must survive.
    Com_QueueEvent(std::make_unique<Sys::CharEvent>('a'));
    Com_QueueEvent(std::make_unique<Sys::JoystickEvent>(6, 100));
    Com_QueueEvent(std::make_unique<Sys::JoystickEvent>(5, 100));
    Com_QueueEvent(std::make_unique<Sys::CharEvent>('b'));
    EXPECT_EQ(DropMessage([] { Com_EventLoop(); }), "CL_JoystickEvent: bad axis 6");
    EXPECT_EQ(chars, (std::vector<int> {'a'}));
    // The second call goes on after the bad event. Were that event still in the ring, this call
    // would drop again and never reach 'b'.
    Com_EventLoop();
    EXPECT_EQ(chars, (std::vector<int> {'a', 'b'}));
    EXPECT_EQ(Client::Game().usercmdInput.controllerAxes[5], 100);
    // The ring is empty by now, so this drop can only come from the new event. It checks the lower
    // bound of the axis.
    EXPECT_EQ(DropMessage([] {
        Com_QueueEvent(std::make_unique<Sys::JoystickEvent>(-1, 0));
        Com_EventLoop();
    }),
        "CL_JoystickEvent: bad axis -1");
}

TEST_F(EventLoop, BadEventTypeIsFatal)
{
    // An event whose type number has no consumer in the loop.
    class StrayEvent : public Sys::EventBase {
    public:
        StrayEvent()
            : EventBase(9)
        {
        }
    };
    // The statement runs in a child process, so neither the exit nor the stray event touches the
    // ring of this one.
    EXPECT_EXIT(
        {
            Com_QueueEvent(std::make_unique<StrayEvent>());
            Com_EventLoop();
        },
        testing::ExitedWithCode(1), "Com_EventLoop: bad event type 9");
}

// Two motions queued together, (3, 4) and (-1, 2), must arrive as their sum (2, 6), at exactly one
// of the two consumers.
TEST_F(EventLoop, MouseMotionIsMergedForTheClientOrTheCGame)
{
    std::vector<std::pair<int, int>> cgameMoves;
    Client::CGameInput().mouseMove = [&](int dx, int dy) { cgameMoves.emplace_back(dx, dy); };
    struct Case {
        int inputOwners;
        std::pair<int, int> client;
        size_t cgameCalls;
    };
    // Only the cgame's bit diverts the motion. With no owner, or with the console open, it still
    // goes to the client's command builder.
    const Case kCases[] = {{0, {2, 6}, 0}, {Client::kCatchConsole, {2, 6}, 0}, {Client::kCatchCGame, {0, 0}, 1}};
    Client::UsercmdInput& input = Client::Game().usercmdInput;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.inputOwners);
        cgameMoves.clear();
        // Clears what the previous case accumulated. Slot 1 is then chosen so that a write to the
        // default slot 0 would show.
        input = {};
        input.mouseSlot = 1;
        Client::Static().inputOwners = c.inputOwners;
        Com_QueueEvent(std::make_unique<Sys::MouseEvent>(3, 4));
        Com_QueueEvent(std::make_unique<Sys::MouseEvent>(-1, 2));
        Com_EventLoop();
        EXPECT_EQ(std::make_pair(input.mouseMoveX[1], input.mouseMoveY[1]), c.client) << "the builder's current slot";
        EXPECT_EQ(std::make_pair(input.mouseMoveX[0], input.mouseMoveY[0]), std::make_pair(0, 0));
        // One call, not two, proves that the motions were merged before they were sent.
        ASSERT_EQ(cgameMoves.size(), c.cgameCalls);
        if (c.cgameCalls) {
            EXPECT_EQ(cgameMoves[0], std::make_pair(2, 6));
        }
    }
    // No motion, no message.
    Com_EventLoop();
    // The last case left its one call in the vector, so the count stays at 1 if the idle run sends
    // nothing.
    EXPECT_EQ(cgameMoves.size(), 1u);
}

TEST_F(EventLoop, SynchronousCGameMessagesAreRefusedWhileItHandlesAMessage)
{
    IPC::Channel channel;
    // Puts the channel in the state it has while a message is being handled. The callbacks below
    // fail the test if they are reached, so the check has to come before the send.
    channel.SetCanSendSync(false);
    Client::CGameInputConsumer& cgame = Client::CGameInput();
    cgame.channel = &channel;
    cgame.mouseMove = [](int, int) { ADD_FAILURE() << "sent"; };
    cgame.focus = [](bool) { ADD_FAILURE() << "sent"; };
    Client::Static().inputOwners = Client::kCatchCGame;
    Com_QueueEvent(std::make_unique<Sys::MouseEvent>(1, 1));
    EXPECT_EQ(DropMessage([] { Com_EventLoop(); }),
        "Attempting to send a SyncMessage while handling a Message or in VM toplevel with id: 0x6");
    // The id in the text tells the messages apart: 0x6 for the motion, 0xc for the focus. Getting
    // 0xc here also shows that the refused motion is not sent again.
    Com_QueueEvent(std::make_unique<Sys::FocusEvent>(true));
    EXPECT_EQ(DropMessage([] { Com_EventLoop(); }),
        "Attempting to send a SyncMessage while handling a Message or in VM toplevel with id: 0xc");
}

TEST_F(EventLoop, CharactersTypeIntoTheConsoleWhenItIsOpenOrTheClientIsDisconnected)
{
    std::vector<int> typed;
    Client::GraphicalConsole().typeChar = [&](int character) { typed.push_back(character); };
    struct Case {
        int inputOwners;
        Client::ConnState state;
        int character;
        bool typedIntoConsole;
    };
    using Client::ConnState;
    // A disconnected client types without any owner bit; in the other states the console bit
    // decides. 31 and 127 are control characters on either side of printable ASCII and are not
    // typed, while 0x20AC shows that larger code points are.
    const Case kCases[] = {
        {0, ConnState::Disconnected, 'a', true},
        // While a server is connected, the console types once its bit is set.
        {Client::kCatchConsole, ConnState::Active, 'a', true},
        {Client::kCatchConsole | Client::kCatchCGame, ConnState::Connected, 'a', true},
        {0, ConnState::Active, 'a', false},
        {Client::kCatchCGame, ConnState::Active, 'a', false},
        {Client::kCatchConsole, ConnState::Active, 31, false},
        {Client::kCatchConsole, ConnState::Active, 127, false},
        {Client::kCatchConsole, ConnState::Active, 0x20AC, true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << "character " << c.character << ", owners " << c.inputOwners << ", state "
                                        << static_cast<int>(c.state));
        typed.clear();
        chars.clear();
        Client::Static().inputOwners = c.inputOwners;
        Client::Static().state = c.state;
        Com_QueueEvent(std::make_unique<Sys::CharEvent>(c.character));
        Com_EventLoop();
        EXPECT_EQ(typed.size(), c.typedIntoConsole ? 1u : 0u);
        EXPECT_EQ(chars, (std::vector<int> {c.character})) << "the cgame always gets it";
    }
}

// The key routing itself is tested with the test cgame; here the event loop hands it the
// events, with no cgame running.
TEST_F(EventLoop, KeysGoToShortcutsConsoleOrBindings)
{
    // The recorders stand in for the commands that key events put in the buffer, so each run can
    // be counted with its arguments.
    Cmd::test::RecordingCmd setkeydata("setkeydata");
    Cmd::test::RecordingCmd keyup("keyup");
    Cmd::test::RecordingCmd fire("eventfire");
    std::vector<std::string> seen;
    // '3' has code 51 and '4' has 52, which gives the "console 51" and "console 52" expected in
    // the table.
    Client::GraphicalConsole().handleKey = [&](Keyboard::Key key) { seen.push_back("console " + std::to_string(key.id)); };
    const Keyboard::Key kEnter {Keyboard::Key::KEYNUM, 13};
    const Keyboard::Key kAlt {Keyboard::Key::KEYNUM, 136};
    // Both keys get the same binding, so an empty fire recorder proves that neither key of an
    // event ran its binding.
    Keyboard::SetBinding({1, '3'}, 0, "eventfire now");
    Keyboard::SetBinding(kEnter, 0, "eventfire now");
    Cvar::SetValue("r_fullscreen", "off");

    struct Case {
        const char* name;
        Keyboard::Key key;
        Keyboard::Key second;
        bool down;
        bool repeat;
        int inputOwners;
        Client::ConnState state;
        std::vector<std::string> seen;
        bool bound;
        int keyups;
    };
    // In the first row Enter is taken as ALT+ENTER, and the second key of the event is not seen
    // either. In the release row each key gives its own keyup, though neither was pressed in that
    // case.
    const Case kCases[] = {
        {"a shortcut takes it", kEnter, {1, '3'}, true, false, 0, Client::ConnState::Active, {}, false, 0},
        {"the console takes both", {1, '3'}, {1, '4'}, true, false, 1, Client::ConnState::Active, {"console 51", "console 52"}, false, 0},
        {"nobody takes it: the binding runs", {1, '3'}, {}, true, false, 0, Client::ConnState::Active, {}, true, 0},
        {"the user interface takes keys", {1, '3'}, {}, true, false, 2, Client::ConnState::Active, {}, false, 0},
        {"disconnected", {1, '3'}, {}, true, false, 0, Client::ConnState::Disconnected, {}, false, 0},
        {"a release of both", {1, '3'}, {1, '4'}, false, false, 0, Client::ConnState::Active, {}, false, 2},
        {"a repeat", {1, '3'}, {}, true, true, 1, Client::ConnState::Active, {"console 51"}, false, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        seen.clear();
        setkeydata.runs.clear();
        keyup.runs.clear();
        fire.runs.clear();
        // The reset has to come first, as it would release the Alt key that the next line holds
        // down. Alt is held in every case but matters only with Enter.
        Keyboard::ResetKeyStatesForTests();
        Keyboard::GetKeyTable()[kAlt].down = true;
        Client::Static().inputOwners = c.inputOwners;
        Client::Static().state = c.state;
        Com_QueueEvent(std::make_unique<Sys::KeyEvent>(c.key, c.second, c.down, c.repeat, 1234));
        Com_EventLoop();
        // Bindings and keyups only run here; before this the recorders are still empty.
        Cmd::ExecuteCommandBuffer();
        EXPECT_EQ(seen, c.seen);
        EXPECT_EQ(keyup.runs.size(), static_cast<size_t>(c.keyups));
        if (!c.bound) {
            EXPECT_TRUE(fire.runs.empty());
            continue;
        }
        using Runs = std::vector<std::vector<std::string>>;
        // One press runs setkeydata twice: with the key generation, the key and the event's time
        // 1234, then with no arguments.
        EXPECT_EQ(setkeydata.runs, (Runs {{"setkeydata", std::to_string(Keyboard::KeyGeneration()),
                                        Keyboard::KeyToString({1, '3'}), "1234"}, {"setkeydata"}}));
        EXPECT_EQ(fire.runs, (Runs {{"eventfire", "now"}}));
        // First presses marked their keys down once each.
        EXPECT_TRUE((Keyboard::GetKeyTable()[Keyboard::Key {1, '3'}].down));
        // Alt was marked directly in the table, past the counter, so only '3' is counted.
        EXPECT_EQ(Keyboard::KeysDownCount(), 1);
    }
    // Only the first row toggles the cvar. A second toggle in a later row would have turned it off
    // again.
    EXPECT_EQ(Cvar::GetValue("r_fullscreen"), "on") << "ALT+ENTER";
    Cvar::SetValue("r_fullscreen", "off");
    // Removes the two bindings and takes the change mark, so that neither carries over to a later
    // test.
    Keyboard::ClearBindings();
    (void)Keyboard::TakeBindingsChanged();
}

TEST_F(EventLoop, ConsoleKeyTogglesTheConsoleThenReleasesTheKeys)
{
    Cmd::test::RecordingCmd keyup("keyup");
    std::vector<std::string> seen;
    Client::GraphicalConsole().toggle = [&] { seen.push_back("toggle"); };
    // Marks the key held without an event, so no binding runs and the only command to expect is
    // its keyup.
    Keyboard::GetKeyTable()[Keyboard::Key {1, 'x'}].down = true;
    Com_QueueEvent(std::make_unique<Sys::ConsoleKeyEvent>());
    Com_EventLoop();
    // Checked before the command buffer runs: the toggle happens inside the event loop, while the
    // release waits in the buffer.
    EXPECT_EQ(seen, (std::vector<std::string> {"toggle"}));
    Cmd::ExecuteCommandBuffer();
    EXPECT_EQ(keyup.runs.size(), 1u) << "the held key is released";
    EXPECT_FALSE((Keyboard::GetKeyTable()[Keyboard::Key {1, 'x'}].down));
}

TEST_F(EventLoop, ConsoleTextRunsWithTheConsoleCommand)
{
    Cmd::test::RecordingCmd say("eventsay");
    // Console text without a slash is passed to this command as its argument, so "hello" becomes
    // "eventsay hello".
    Cvar::SetValue("com_consoleCommand", "eventsay");
    Com_QueueEvent(std::make_unique<Sys::ConsoleInputEvent>("hello"));
    Com_EventLoop();
    Cmd::ExecuteCommandBuffer();
    EXPECT_EQ(say.runs, (std::vector<std::vector<std::string>> {{"eventsay", "hello"}}));
    Cvar::SetValue("com_consoleCommand", "");
}

// SetUp left com_consoleCommand empty. The text with its slash is run as the command quit, which
// ends the child process with code 0 once the buffer runs.
TEST_F(EventLoop, ConsoleTextSlashQuitQuits)
{
    EXPECT_EXIT(
        {
            Com_QueueEvent(std::make_unique<Sys::ConsoleInputEvent>("/quit"));
            Com_EventLoop();
            Cmd::ExecuteCommandBuffer();
        },
        testing::ExitedWithCode(0), "Quitting");
}

TEST_F(EventLoop, DropSimulationAndServerState)
{
    struct Case {
        const char* dropsim;
        const char* running;
        size_t delivered;
        char side;
    };
    // At 1 every packet is dropped; at 0 and below none is. sv_running alone decides which
    // receiver gets the rest.
    const Case kCases[] = {
        {"1", "0", 0, 'c'},
        {"0", "0", 20, 'c'},
        {"-1", "0", 20, 'c'},
        {"0", "1", 20, 's'},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.dropsim) + " " + c.running);
        packets.clear();
        Cvar::SetValue("com_dropsim", c.dropsim);
        Cvar::SetValue("sv_running", c.running);
        for (int i = 0; i < 20; ++i)
            QueuePacket({static_cast<uint8_t>(i)});
        Com_EventLoop();
        ASSERT_EQ(packets.size(), c.delivered);
        for (size_t i = 0; i < packets.size(); ++i) {
            EXPECT_EQ(packets[i].side, c.side);
            // Each packet carries its index, so this checks the order as well as the content.
            EXPECT_EQ(packets[i].bytes, std::vector<uint8_t> {static_cast<uint8_t>(i)});
        }
    }
    // In between, the generator decides: from its first state the first two draws are
    // 1/65536 and 3534/65536, both below one half, and later ones are not all below.
    packets.clear();
    // The cases above may have drawn from the generator, and the check on the first two packets
    // holds only from its first state.
    Sys::ResetDropSimulation();
    Cvar::SetValue("com_dropsim", "0.5");
    Cvar::SetValue("sv_running", "0");
    for (int i = 0; i < 200; ++i)
        QueuePacket({static_cast<uint8_t>(i)});
    Com_EventLoop();
    EXPECT_GT(packets.size(), 0u);
    EXPECT_LT(packets.size(), 200u);
    ASSERT_FALSE(packets.empty());
    // The byte is the packet's index, and 199 still fits in it. A first survivor numbered 2 or
    // more means that packets 0 and 1 were dropped.
    EXPECT_GE(packets[0].bytes[0], 2) << "the first two are dropped";
}

TEST_F(EventLoop, OversizePacketEventIsDropped)
{
    // One byte over the limit, then exactly the limit. The first is logged and skipped without
    // ending the loop, so the second arrives in the same call.
    QueuePacket(std::vector<uint8_t>(kMaxMsgLen + 1, 0));
    QueuePacket(std::vector<uint8_t>(kMaxMsgLen, 1));
    std::string log = CapturedLog([] { Com_EventLoop(); });
    EXPECT_THAT(log, HasSubstr("Com_EventLoop: oversize packet"));
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].bytes.size(), static_cast<size_t>(kMaxMsgLen));
}

TEST_F(EventLoop, LoopbackComesAfterTheRingClientFirstServerOnlyWhileRunning)
{
    struct Case {
        const char* running;
        std::string order;
    };
    const Case kCases[] = {{"0", "rc"}, {"1", "scs"}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.running);
        packets.clear();
        Cvar::SetValue("sv_running", c.running);
        // The first argument names the sender. The server's packet is sent before the client's, so
        // the client coming first cannot be due to the order of sending.
        NET_SendLoopPacket(netSource_t::client, 1, "S"); // for the server
        NET_SendLoopPacket(netSource_t::server, 1, "C"); // for the client
        QueuePacket({'R'});
        Com_EventLoop();
        std::string order;
        // The ring's packet shows as 'r' when the client got it and as 's' when the server did; a
        // loopback packet shows as its side. In "scs" the first 's' is therefore the ring's packet
        // and the last one the loopback's.
        for (const Received& packet : packets)
            order += packet.bytes == std::vector<uint8_t> {'R'} ? (packet.side == 'c' ? 'r' : 's') : packet.side;
        // The ring's packet first (to the server while it runs), then the client's loopback
        // queue, then the server's, which is lost while no server runs.
        EXPECT_EQ(order, c.order);
    }
}

// Sends a message of kMaxMsgLen bytes through the loopback in fragments and expects it back whole
// at the other end.
TEST_F(EventLoop, DeliveredPacketsHaveRoomForTheLargestJoinedMessage)
{
    // Channels are 64 KiB each: kept off the stack.
    auto client = std::make_unique<netChannel_t>();
    auto server = std::make_unique<netChannel_t>();
    netAddress_t loopback;
    loopback.type = Net::AddressType::Loopback;
    Netchan_Setup(netSource_t::client, *client, loopback, 1234);
    Netchan_Setup(netSource_t::server, *server, loopback, 1234);
    Cvar::SetValue("sv_running", "1");
    std::vector<uint8_t> joined;
    // Replaces the fixture's receiver. Netchan_Process returns true once the message is complete
    // and leaves it in the same msg_t, so the loop's buffer must hold the whole message and not
    // just one fragment. The bytes from readPos on are the message without its header.
    Sys::GetPacketReceivers().server = [&](const netAddress_t&, msg_t& msg) {
        if (Netchan_Process(*server, msg))
            joined.assign(msg.data + msg.readPos, msg.data + msg.usedBytes);
    };
    std::vector<uint8_t> message(kMaxMsgLen);
    // As 7 is odd, the pattern repeats only every 256 bytes, so a lost or misplaced fragment is
    // likely to show.
    for (size_t i = 0; i < message.size(); ++i)
        message[i] = static_cast<uint8_t>(i * 7 + 4);
    Netchan_Transmit(*client, kMaxMsgLen, message.data());
    Com_EventLoop();
    // The loop runs after each fragment, so each is delivered before the next is queued.
    while (client->unsentFragments) {
        Netchan_TransmitNextFragment(*client);
        Com_EventLoop();
    }
    EXPECT_EQ(joined, message);
}

// The engine's sockets on 127.0.0.1 and ::1 with ports chosen by the system.
class EventLoopSockets : public EventLoop {
protected:
    void SetUp() override
    {
        // The base fixture comes first; the net cvars must then be set before NET_Config opens the
        // sockets with them.
        EventLoop::SetUp();
        Cvar::SetValue("net_enabled", "1");
        Cvar::SetValue("net_ip", "127.0.0.1");
        Cvar::SetValue("net_socksEnabled", "0");
        (void)CapturedLog([] { NET_Config(true); });
    }
    // Closes the sockets before the base fixture clears the ring, the reverse of SetUp.
    void TearDown() override
    {
        (void)CapturedLog([] { NET_Config(false); });
        EventLoop::TearDown();
    }
};

// The system chose the port, so it has to be asked for. The result is in host byte order, and 0 if
// the call failed.
int BoundPort(int fd)
{
    sockaddr_in bound {};
    socklen_t length = sizeof(bound);
    EXPECT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length), 0);
    return ntohs(bound.sin_port);
}

TEST_F(EventLoopSockets, DatagramsFromPythonUpToTheBufferLessOneAreQueued)
{
    const int fd = Net::IpSocketFd();
    ASSERT_GE(fd, 0);
    struct Case {
        int size;
        bool oversize;
    };
    // From the socket a datagram of kMaxMsgLen bytes already counts as oversize, whereas a queued
    // PacketEvent of that size is accepted.
    const Case kCases[] = {{kMaxMsgLen - 1, false}, {kMaxMsgLen, true}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.size);
        packets.clear();
        const std::string command = std::string("python3 '" VEXMOR_SOURCE_DIR "/src/engine/network/testdata/udp_sender.py' 127.0.0.1 ")
            + std::to_string(BoundPort(fd)) + " " + std::to_string(c.size);
        ASSERT_EQ(std::system(command.c_str()), 0);
        // Waits up to ten seconds for the datagram, so that the single loop call below finds it.
        pollfd entry {fd, POLLIN, 0};
        ASSERT_EQ(poll(&entry, 1, 10000), 1);
        std::string log = CapturedLog([] { Com_EventLoop(); });
        if (c.oversize) {
            EXPECT_THAT(log, HasSubstr("Oversize packet from 127.0.0.1"));
            EXPECT_TRUE(packets.empty());
            continue;
        }
        EXPECT_EQ(log, "");
        ASSERT_EQ(packets.size(), 1u);
        EXPECT_EQ(packets[0].side, 'c');
        ASSERT_EQ(packets[0].bytes.size(), static_cast<size_t>(c.size));
        // The expected bytes fit a payload that counts from 0 to 250 and starts again, so a shift
        // by a multiple of 256 would show too.
        EXPECT_EQ(packets[0].bytes[250], 250);
        EXPECT_EQ(packets[0].bytes[251], 0);
    }
}

TEST_F(EventLoopSockets, DatagramsGoToTheServerWhileOneRunsOnePerPoll)
{
    const int fd = Net::IpSocketFd();
    ASSERT_GE(fd, 0);
    int peer = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(peer, 0);
    sockaddr_in to {};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(static_cast<uint16_t>(BoundPort(fd)));
    for (const char* running : {"0", "1"}) {
        SCOPED_TRACE(running);
        packets.clear();
        Cvar::SetValue("sv_running", running);
        // Both datagrams are sent before the loop runs. One call must deliver both, in order,
        // because the loop polls again each time the ring is empty.
        for (const char* text : {"one", "two"})
            ASSERT_EQ(sendto(peer, text, 3, 0, reinterpret_cast<sockaddr*>(&to), sizeof(to)), 3);
        pollfd entry {fd, POLLIN, 0};
        ASSERT_EQ(poll(&entry, 1, 10000), 1);
        Com_EventLoop();
        const char side = *running == '1' ? 's' : 'c';
        ASSERT_EQ(packets.size(), 2u);
        EXPECT_EQ(packets[0].side, side);
        EXPECT_EQ(packets[0].bytes, (std::vector<uint8_t> {'o', 'n', 'e'}));
        EXPECT_EQ(packets[1].bytes, (std::vector<uint8_t> {'t', 'w', 'o'}));
    }
    close(peer);
}

} // namespace
