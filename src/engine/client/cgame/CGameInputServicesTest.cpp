// The cgame's key and binding services as the module calls them: each message written as the
// module writes it, served through the handler, and the reply read back field by field.
#include "engine/client/cgame/CGameInputServices.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/client/input/Buttons.h"
#include "engine/client/cgame/CGameInputMessages.h"
#include "engine/client/records/ClientRecords.h"
#include "engine/client/input/KeyBindings.h"
#include "engine/client/input/KeyStates.h"
#include "engine/client/testing/ClientFixture.h"
#include "engine/client/testing/PosedKeyboard.h"
#include "engine/core/cmd/CmdBuffer.h"
#include "engine/core/cmd/CmdLegacy.h"
#include "engine/core/cmd/CmdRegistry.h"
#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/string/Format.h"
#include "engine/core/testing/CaptureTarget.h"
#include "engine/core/testing/CmdTestSupport.h"
#include "engine/core/testing/DropMessage.h"
#include "engine/server/records/ApplicationSeams.h"
#include "engine/vmhost/Channel.h"
#include "engine/vmhost/Socket.h"
#include "engine/vmhost/SyncCall.h"
#include "engine/vmhost/Writer.h"

namespace {

using Keyboard::Key;
using Sys::detail::DropMessage;
using ::testing::HasSubstr;
using namespace CGameInputMessages;

// The module's side of a message: int32 and uint32 little-endian, strings with a uint32
// length, lists with a uint32 count.
class Wire {
public:
    // Goes through uint32_t so that negative values shift as plain bits, low byte first: 400 is
    // written as 90 01 00 00 in hex.
    Wire& Int(int32_t value)
    {
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(value) >> shift));
        return *this;
    }
    // The length counts bytes and no terminator follows, so an empty string is four zero bytes.
    Wire& Text(const std::string& text)
    {
        Int(static_cast<int32_t>(text.size()));
        bytes.insert(bytes.end(), text.begin(), text.end());
        return *this;
    }
    // Takes plain number pairs rather than Key objects, so a test can send kinds and ids that no
    // valid key has.
    Wire& Keys(const std::vector<std::pair<int, int>>& keys)
    {
        Int(static_cast<int32_t>(keys.size()));
        for (const auto& [kind, id] : keys)
            Int(kind).Int(id);
        return *this;
    }
    // Builds a new reader from the bytes on each call and leaves the Wire as it was.
    IPC::Reader Reader() const
    {
        IPC::Reader reader;
        reader.AppendData(bytes.data(), bytes.size());
        return reader;
    }
    // Public so that a test can damage a finished message, for instance by dropping its last byte.
    std::vector<uint8_t> bytes;
};

// Reads a reply as the module would.
class ReplyReader {
public:
    explicit ReplyReader(IPC::Reader reader)
        : m_reader(std::move(reader))
    {
    }
    int32_t Int() { return m_reader.Read<int32_t>(); }
    uint32_t Count() { return m_reader.Read<uint32_t>(); }
    uint8_t Byte() { return m_reader.Read<uint8_t>(); }
    // The count sizes the list, then kind and id are read in two separate statements, which fixes
    // their order to match the wire.
    std::vector<std::pair<int, int>> Keys()
    {
        std::vector<std::pair<int, int>> keys(Count());
        for (auto& [kind, id] : keys) {
            kind = Int();
            id = Int();
        }
        return keys;
    }
    void End() { m_reader.CheckEndRead(); }

private:
    IPC::Reader m_reader;
};

// Holds both ends of a socket pair, so that a handler runs on the host end and the test reads its
// reply from the module end. Commands, bindings, key states and cvars are global and outlive a
// test, so SetUp clears what earlier tests may have left and TearDown undoes what this one did.
class CGameInputServices : public ClientTest::ClientFixture {
protected:
    void SetUp() override
    {
        ClientFixture::SetUp();
        auto [host, module] = IPC::Socket::CreatePair();
        m_host = IPC::Channel(std::move(host));
        m_module = IPC::Channel(std::move(module));
        // The command registry outlives the fixture, so only the first test to get here adds the
        // command.
        if (!Cmd::CommandExists("setkeydata"))
            CL_AddSetKeyDataCommand();
        // Commands still queued from before run now, ahead of the resets, so they cannot disturb
        // the state that the test starts from.
        Cmd::ExecuteCommandBuffer();
        Keyboard::ResetKeyStatesForTests();
        // Clearing may itself mark the bindings as changed, so the mark is taken straight after;
        // later checks then see only the test's own changes.
        Keyboard::ClearBindings();
        (void)Keyboard::TakeBindingsChanged();
        Client::Static().state = Client::ConnState::Active;
        // Pins the frame time to 5000, the time that the first key events in these tests carry.
        SV_SetFrameTimeFunction([] { return 5000; });
    }
    void TearDown() override
    {
        // An empty list registers nothing but still removes the commands of the buttons the test
        // registered.
        CL_RegisterCGameButtons("");
        Cmd::ExecuteCommandBuffer();
        Keyboard::ClearBindings();
        (void)Keyboard::TakeBindingsChanged();
        Keyboard::ResetKeyStatesForTests();
        // The console key test overwrites this cvar, so it gets a usable value again for whatever
        // runs next.
        Cvar::SetValue("cl_consoleKeys", "hw:`");
        SV_SetFrameTimeFunction(nullptr);
        ClientFixture::TearDown();
    }

public:
    // Serves one message; a synchronous one's reply is returned after its id.
    template <typename Msg, typename Service>
    ReplyReader Serve(const Wire& wire, Service&& service)
    {
        IPC::HandleMsg<Msg>(m_host, wire.Reader(), std::forward<Service>(service));
        // Nothing is sent back for an asynchronous message, so receiving here would wait for a
        // reply that never comes; the caller gets an empty reader.
        if constexpr (!Msg::kSynchronous)
            return ReplyReader(IPC::Reader {});
        // The handler has already run and replied by now, so one thread can play both sides.
        auto [id, reply] = m_module.RecvMsg();
        EXPECT_EQ(id, IPC::kReplyId);
        return ReplyReader(std::move(reply));
    }

private:
    IPC::Channel m_host;
    IPC::Channel m_module;
};

TEST_F(CGameInputServices, RegisteredButtonsTakeTheirSlotsAndCommands)
{
    // The empty middle entry uses up slot 1, which is why "use" lands in slot 2 and not next to
    // "attack".
    Serve<RegisterButtonsMsg>(Wire().Text("attack,,use"), &CL_RegisterCGameButtons);
    const auto& names = Client::CGameButtonNames();
    EXPECT_EQ(names[0], "+attack");
    EXPECT_EQ(names[1], "");
    EXPECT_EQ(names[2], "+use");
    for (const char* command : { "+attack", "-attack", "+use", "-use" })
        EXPECT_TRUE(Cmd::CommandExists(command)) << command;

    // The commands drive slots 0 and 2, records 13 and 15.
    Cmd::ExecuteCommand("+use x");
    EXPECT_TRUE(Client::Buttons()[15].active);
    Cmd::ExecuteCommand("-use x");
    EXPECT_FALSE(Client::Buttons()[15].active);

    // A shorter list must also empty the slots it does not reach: slot 2 held "+use" and has to
    // end up blank.
    Serve<RegisterButtonsMsg>(Wire().Text("jump"), &CL_RegisterCGameButtons);
    for (const char* command : { "+attack", "-attack", "+use", "-use" })
        EXPECT_FALSE(Cmd::CommandExists(command)) << command;
    EXPECT_TRUE(Cmd::CommandExists("+jump"));
    EXPECT_EQ(names[0], "+jump");
    EXPECT_EQ(names[2], "");

    // Only the first and the sixteenth slot are compared, so the slots field holds the values
    // expected at indexes 0 and 15.
    struct Row {
        std::string list;
        std::vector<std::string> slots;
        std::string warning;
    };
    const std::string longName(120, 'n');
    // The letters a to p fill all sixteen slots, which leaves "q,r" for the warning. In the second
    // row sixteen commas make sixteen empty entries, so "late" would need a seventeenth slot. The
    // third row ends exactly at the limit and must stay silent.
    const Row rows[] = {
        { "a,b,c,d,e,f,g,h,i,j,k,l,m,n,o,p,q,r", { "+a", "+p" }, "(\"q,r\")" },
        { ",,,,,,,,,,,,,,,,late", { "", "" }, "(\"late\")" },
        { "a,b,c,d,e,f,g,h,i,j,k,l,m,n,o,p", { "+a", "+p" }, "" },
        { longName, { "+" + longName.substr(0, 98), "" }, "" },
        { "", { "", "" }, "" },
        { "trailing,", { "+trailing", "" }, "" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.list);
        const std::string log = CapturedLog([&] { CL_RegisterCGameButtons(row.list); });
        EXPECT_EQ(names[0], row.slots[0]);
        EXPECT_EQ(names[15], row.slots[1]);
        if (row.warning.empty())
            EXPECT_EQ(log, "");
        else
            EXPECT_THAT(log, HasSubstr("cgame: some button commands left unregistered " + row.warning));
    }
    // An engine button's name serves the slot while it is registered and stays the engine's.
    CL_RegisterCGameButtons("Forward");
    // Record 13 is slot 0 of the cgame and record 2 is the engine's own forward button. The
    // lower-case command still finds the button registered as "Forward".
    Cmd::ExecuteCommand("+forward x");
    EXPECT_TRUE(Client::Buttons()[13].active);
    EXPECT_FALSE(Client::Buttons()[2].active);
    CL_RegisterCGameButtons("");
    // The name matches an engine button once lowered, so emptying the slot must leave both
    // commands in place.
    EXPECT_TRUE(Cmd::CommandExists("+forward"));
    EXPECT_TRUE(Cmd::CommandExists("-forward"));
    Cmd::ExecuteCommand("+forward x");
    EXPECT_TRUE(Client::Buttons()[2].active);
    Cmd::ExecuteCommand("-forward x");

    EXPECT_FALSE(Cmd::CommandExists("+")) << "an empty entry registers nothing";
    // A NUL ends the list, as it ends a command name.
    CL_RegisterCGameButtons(std::string("cut\0,b", 6));
    // The explicit length of 6 keeps ",b" in the string after the NUL; without it the literal
    // would end at "cut" and prove nothing.
    EXPECT_EQ(names[0], "+cut");
    EXPECT_EQ(names[1], "");
    EXPECT_TRUE(Cmd::CommandExists("+cut"));
    EXPECT_FALSE(Cmd::CommandExists("-"));
    CL_RegisterCGameButtons(longName);
    EXPECT_TRUE(Cmd::CommandExists("+" + longName.substr(0, 98)));
    EXPECT_TRUE(Cmd::CommandExists("-" + longName.substr(0, 98)));
}

TEST_F(CGameInputServices, BindingTeamAndReleaseCommand)
{
    // The call has no reply fields, yet the module still waits for an answer; End checks that it
    // is empty.
    Serve<SetBindingTeamMsg>(Wire().Int(2), &CL_CGameSetBindingTeam).End();
    EXPECT_EQ(Keyboard::BindingTeamIndex(), 2);
    EXPECT_EQ(Cvar::GetValue("p_team"), "2");

    // "+zoom" is the cgame's command, forwarded to it while the key's binding runs; it asks
    // for its release command.
    static CGameInputServices* self;
    // A static pointer gives the lambda access to the fixture without a capture, so it can be
    // registered as a plain command function.
    self = this;
    const auto asCGame = [] { self->Serve<RegisterReleaseCommandMsg>(Wire(), &CL_CGameRegisterReleaseCommand).End(); };
    Cmd_AddCommand("+zoom", asCGame);
    Cmd::test::RecordingCmd release("-zoom");
    const Key key { Key::CHARACTER, 'z' };
    Keyboard::SetBinding(key, 0, "+zoom");
    // The press only queues the binding's command; "+zoom" runs, and asks for its release command,
    // once the buffer is executed.
    CL_KeyEvent(Sys::KeyEvent(key, {}, true, false, 5000));
    Cmd::ExecuteCommandBuffer();
    EXPECT_EQ(Keyboard::GetReleaseCommands()[key], std::vector<std::string> { "-zoom" });
    CL_KeyEvent(Sys::KeyEvent(key, {}, false, false, 5100));
    Cmd::ExecuteCommandBuffer();
    EXPECT_EQ(release.runs.size(), 1u);
    CL_KeyEvent(Sys::KeyEvent(key, {}, true, false, 5200));
    Cmd_RemoveCommand("+zoom");
    Cmd_AddCommand("+zoom", [] {});
    CL_KeyEvent(Sys::KeyEvent(key, {}, false, false, 5300));
    Cmd::ExecuteCommandBuffer();
    EXPECT_EQ(release.runs.size(), 1u) << "run once and forgotten";

    // Outside a key's binding, or for a command without '+', nothing is registered.
    Cmd_RemoveCommand("+zoom");
    Cmd_AddCommand("+zoom", asCGame);
    Cmd_AddCommand("kszoom", asCGame);
    // Run directly, with no key behind it, so there is no key to attach "-zoom" to. The "kszoom"
    // case below has a key but lacks the '+'.
    Cmd::ExecuteCommand("+zoom");
    const Key other { Key::CHARACTER, 'y' };
    Keyboard::SetBinding(other, 0, "kszoom");
    CL_KeyEvent(Sys::KeyEvent(other, {}, true, false, 5400));
    Cmd::ExecuteCommandBuffer();
    EXPECT_TRUE(Keyboard::GetReleaseCommands().empty());
    CL_KeyEvent(Sys::KeyEvent(other, {}, false, false, 5500));
    Cmd::ExecuteCommandBuffer();
    Cmd_RemoveCommand("+zoom");
    Cmd_RemoveCommand("kszoom");
}

TEST_F(CGameInputServices, ConsoleKeysAreSetAsNamesAndReadBackAsKeys)
{
    // Scancode 53 is kept, key number 999 is over 356 and is dropped, and character 65 ('A') is
    // lowered to 97, which the read-back below returns.
    Serve<SetConsoleKeysMsg>(Wire().Keys({ { 3, 53 }, { 2, 999 }, { 1, 65 } }), &CL_CGameSetConsoleKeys);
    EXPECT_EQ(Cvar::GetValue("cl_consoleKeys"), "hw:` char:a");
    ReplyReader reply = Serve<GetConsoleKeysMsg>(Wire(), &CL_CGameGetConsoleKeys);
    EXPECT_EQ(reply.Keys(), (std::vector<std::pair<int, int>> { { 3, 53 }, { 1, 97 } }));
    reply.End();

    // Each key fails for its own reason: kind 0, the unknown kind 4, key number 0, scancode 512
    // just past 511, and a control character. With none left the cvar becomes empty.
    Serve<SetConsoleKeysMsg>(Wire().Keys({ { 0, 0 }, { 4, 1 }, { 2, 0 }, { 3, 512 }, { 1, 0x1F } }), &CL_CGameSetConsoleKeys);
    EXPECT_EQ(Cvar::GetValue("cl_consoleKeys"), "");

    Wire huge;
    // At eight bytes a key, this count asks for 0x100000000 bytes, which would wrap to 0 in 32
    // bits. It has to be refused by the size check.
    huge.Int(0x20000000);
    EXPECT_EQ(DropMessage([&] { Serve<SetConsoleKeysMsg>(huge, &CL_CGameSetConsoleKeys); }),
        "IPC: Size out of range in message");
    Wire truncated;
    // The count still promises one key of eight bytes, but only seven follow.
    truncated.Keys({ { 1, 97 } }).bytes.pop_back();
    EXPECT_EQ(DropMessage([&] { Serve<SetConsoleKeysMsg>(truncated, &CL_CGameSetConsoleKeys); }),
        "IPC: Unexpected end of message");
}

TEST_F(CGameInputServices, ScancodesGiveTheLayoutsCharacter)
{
    struct Row {
        const char* name;
        int posedScancode, posedCharacter;
        int scancode;
        int character;
    };
    // The value 0x4000003A lies above 0x10FFFF and so gives the US 'a', while 0xE9 is returned
    // whole, as the reply is an int32 and not a char.
    const Row rows[] = {
        { "US a", 0, 0, 4, 'a' },
        { "enter", 0, 0, 40, 0 },
        { "another layout", 4, 'q', 4, 'q' },
        { "beyond ASCII", 47, 0xE9, 47, 0xE9 },
        { "a key code that is no character falls back on the US layout", 4, 0x4000003A, 4, 'a' },
        { "no key", 0, 0, 0, 0 },
        { "out of range", 0, 0, 100000, 0 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Lives for one row only, so a layout posed for one case does not carry over into the
        // next.
        PosedKeyboard keyboard(true, row.posedScancode, row.posedCharacter);
        ReplyReader reply = Serve<ScancodeToCharMsg>(Wire().Int(row.scancode), &CL_CGameScancodeToChar);
        EXPECT_EQ(reply.Int(), row.character);
        reply.End();
    }
}

TEST_F(CGameInputServices, SetBindingChecksTheKey)
{
    const std::string log = CapturedLog(
        [&] { Serve<SetBindingMsg>(Wire().Int(2).Int(400).Int(0).Text("say hi"), &CL_CGameSetBinding); });
    // Key number 400 is over the limit of 356, so the handler warns and returns before it touches
    // the bindings.
    EXPECT_THAT(log, HasSubstr("Invalid key in SetBindingMsg"));
    EXPECT_FALSE(Keyboard::TakeBindingsChanged());

    const Key key { Key::SCANCODE, 4 };
    Keyboard::SetBinding(key, 2, "+attack");
    Keyboard::SetBinding(key, 0, "+use");
    (void)Keyboard::TakeBindingsChanged();
    // An empty command clears the slot of team 2 alone. GetBinding is called with false so that
    // the default "+use" does not stand in for the missing binding.
    Serve<SetBindingMsg>(Wire().Int(3).Int(4).Int(2).Text(""), &CL_CGameSetBinding);
    EXPECT_EQ(Keyboard::GetBinding(key, 2, false), std::nullopt);
    EXPECT_EQ(Keyboard::GetBinding(key, 0, false), std::optional<std::string>("+use"));
    EXPECT_TRUE(Keyboard::TakeBindingsChanged());

    // Sent as 'Q' but looked up as 'q', the form under which the handler stores it.
    Serve<SetBindingMsg>(Wire().Int(1).Int('Q').Int(1).Text("+jump"), &CL_CGameSetBinding);
    EXPECT_EQ(Keyboard::GetBinding({ Key::CHARACTER, 'q' }, 1, false), std::optional<std::string>("+jump"));
    for (const Key invalid : { Key { 0, 0 }, Key { 4, 5 }, Key { 1, 0xE000 }, Key { 3, 0 } }) {
        // Puts kind and id into one number for the failure text: kind 4 with id 5 reads 4000005.
        SCOPED_TRACE(invalid.kind * 1000000 + invalid.id);
        EXPECT_THAT(CapturedLog([&] { CL_CGameSetBinding(invalid, 0, "x"); }), HasSubstr("Invalid key in SetBindingMsg"));
    }
}

TEST_F(CGameInputServices, KeyStatesAndButtonReleases)
{
    const Key held { Key::CHARACTER, 'h' };
    CL_KeyEvent(Sys::KeyEvent(held, {}, true, false, 5000));
    Cmd::ExecuteCommandBuffer();
    // Measured after the press, so the entry for 'h' is already counted and any further growth
    // comes from what follows.
    const size_t tableSize = Keyboard::GetKeyTable().size();
    for (int numLock : { 0, 0x1000 }) {
        SCOPED_TRACE(numLock);
        PosedKeyboard keyboard;
        // The extra shift bit shows that the answer depends on 0x1000 alone and not on the
        // modifiers being nonzero.
        PosedKeyboard::SetModState(numLock | 0x1 /* a shift held too */);
        ReplyReader reply = Serve<KeyStatesMsg>(Wire().Keys({ { 2, 175 }, { 1, 'h' }, { 1, 'H' }, { 1, 'u' },
                                                    { 0, 0 }, { 4, 'h' }, { 2, 0 }, { 2, 357 }, { 3, 77 } }),
            &CL_CGameKeyStates);
        ASSERT_EQ(reply.Count(), 9u);
        std::vector<int> states;
        for (int i = 0; i < 9; ++i)
            states.push_back(reply.Byte());
        reply.End();
        // 'H' is lowered and so reads as held like 'h'. The unpressed 'u' and scancode 77 give 0,
        // and so do the invalid keys, among them 357, one past the last key number.
        EXPECT_EQ(states, (std::vector<int> { numLock != 0, 1, 1, 0, 0, 0, 0, 0, 0 }));
    }
    // Num Lock's state whatever its key does.
    PosedKeyboard keyboard;
    // The key is down while the posed modifier state has the lock off, so an answer taken from the
    // key table would wrongly be true.
    CL_KeyEvent(Sys::KeyEvent({ Key::KEYNUM, 175 }, {}, true, false, 5000));
    std::vector<bool> states;
    CL_CGameKeyStates({ { Key::KEYNUM, 175 } }, states);
    EXPECT_EQ(states, std::vector<bool> { false });
    EXPECT_EQ(Keyboard::GetKeyTable().size(), tableSize + 1) << "only the pressed key was added";

    Serve<ClearKeyStatesMsg>(Wire(), &Keyboard::ClearKeyStates);
    EXPECT_EQ(Keyboard::KeysDownCount(), 0);
    Cmd::ExecuteCommandBuffer();
    CL_CGameKeyStates({ { Key::CHARACTER, 'h' } }, states);
    EXPECT_EQ(states, std::vector<bool> { false });

    // Every record starts pressed, with a time of 7, so the loop below can tell a cleared field
    // from an untouched one.
    for (Client::ButtonState& button : Client::Buttons()) {
        button.active = true;
        button.pressed = true;
        button.msec = 7;
    }
    Serve<ReleaseButtonsMsg>(Wire(), &CL_ReleaseCGameButtons);
    for (int record = 0; record < Client::kButtonRecords; ++record) {
        const Client::ButtonState& button = Client::Buttons()[static_cast<size_t>(record)];
        SCOPED_TRACE(record);
        // Records 0 to 12 are the engine's and stay pressed; the cgame's sixteen start at 13. The
        // time survives in both groups.
        EXPECT_EQ(button.active, record < 13);
        EXPECT_EQ(button.pressed, record < 13);
        EXPECT_EQ(button.msec, 7);
    }
}

TEST_F(CGameInputServices, KeysBoundToCommandsByTeam)
{
    const Key both { Key::SCANCODE, 4 };
    const Key defaultOnly { Key::KEYNUM, 178 };
    const Key other { Key::CHARACTER, 'x' };
    Keyboard::SetBinding(both, 2, "+attack");
    Keyboard::SetBinding(both, 0, "+use");
    Keyboard::SetBinding(defaultOnly, 0, "+ATTACK");
    Keyboard::SetBinding(other, 3, "say x");
    struct Row {
        int team;
        std::vector<std::vector<std::pair<int, int>>> lists;
    };
    const std::pair<int, int> a { 3, 4 }, mouse { 2, 178 }, x { 1, 'x' };
    // Team 2 has its own "+attack" on scancode 4 and falls back on the default "+ATTACK" for key
    // number 178. Teams 0, 1 and 3 see the default "+use" on scancode 4. Only team 3 has a binding
    // for 'x', and teams 4 and -1 are out of range.
    const Row rows[] = {
        { 2, { { a, mouse }, {}, {} } },
        { 0, { { mouse }, { a }, {} } },
        { 1, { { mouse }, { a }, {} } },
        { 3, { { mouse }, { a }, { x } } },
        { 4, { {}, {}, {} } },
        { -1, { {}, {}, {} } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.team);
        Wire wire;
        wire.Int(row.team).Int(3).Text("+Attack").Text("+use").Text("SAY X");
        ReplyReader reply = Serve<KeysBoundToCommandsMsg>(wire, &CL_CGameKeysBoundToCommands);
        ASSERT_EQ(reply.Count(), 3u);
        for (const auto& expected : row.lists) {
            auto keys = reply.Keys();
            // The handler lists keys in the key table's order, which this test does not rely on,
            // so both sides are sorted before they are compared.
            std::sort(keys.begin(), keys.end());
            auto sorted = expected;
            std::sort(sorted.begin(), sorted.end());
            EXPECT_EQ(keys, sorted);
        }
        reply.End();
    }
}

} // namespace
