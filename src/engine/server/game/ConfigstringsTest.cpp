/*
 * Tests the storing, queuing and splitting of configstrings. Most tests set values, run an update
 * and compare what is pending for each client; the splitting test writes the stored value itself
 * and calls SV_SendConfigstring directly. Rejoined plays the client's part and puts the pieces
 * together again, so the escaping is checked in both directions.
 */
#include "engine/server/game/Configstrings.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/core/cmd/CmdArgs.h"
#include "engine/core/testing/DropMessage.h"
#include "engine/core/testing/ErrorsTesting.h"
#include "engine/server/records/SharedEntity.h"
#include "engine/server/testing/ServerFixture.h"

namespace {

using ServerTest::ServerFixture;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

using ConfigstringsTest = ServerFixture;

TEST_F(ConfigstringsTest, AChangeGoesOnceToEveryPrimedOrActiveClientAtTheNextUpdate)
{
    // One client for each state of interest: only the active and the primed one may receive the
    // change.
    serverClient_t& ann = Human(0, "Ann");
    serverClient_t& bob = Human(1, "Bob", clientState_t::CS_PRIMED);
    serverClient_t& cid = Human(2, "Cid", clientState_t::CS_CONNECTED);
    serverClient_t& zed = Human(3, "Zed", clientState_t::CS_ZOMBIE);

    SV_SetConfigstring(5, "models/box");
    SV_SetConfigstring(5, "models/box");
    // Setting a value queues nothing by itself; the update does.
    EXPECT_THAT(Pending(ann), IsEmpty());
    SV_UpdateConfigstrings();

    EXPECT_THAT(Pending(ann), ElementsAre("cs 5 \"models/box\""));
    EXPECT_THAT(Pending(bob), ElementsAre("cs 5 \"models/box\""));
    EXPECT_THAT(Pending(cid), IsEmpty());
    EXPECT_THAT(Pending(zed), IsEmpty());

    // An unchanged value queues nothing.
    SV_SetConfigstring(5, "models/box");
    SV_UpdateConfigstrings();
    EXPECT_EQ(Pending(ann).size(), 1u);

    // A null value counts as empty.
    SV_SetConfigstring(5, nullptr);
    SV_UpdateConfigstrings();
    EXPECT_EQ(Pending(ann).back(), "cs 5 \"\"");
}

TEST_F(ConfigstringsTest, ChangesOutsideARunningLevelWaitForTheGamestate)
{
    serverClient_t& ann = Human(0, "Ann");
    // While loading, the update stores no command for the client but still takes the flag down, so
    // the change is not sent afterwards.
    levelState.state = serverState_t::SS_LOADING;
    SV_SetConfigstring(7, "a");
    SV_UpdateConfigstrings();
    EXPECT_THAT(Pending(ann), IsEmpty());
    EXPECT_EQ(levelState.configstrings[7], "a");
    EXPECT_FALSE(levelState.configstringModified[7]);

    // The state is still loading here: the restart flag alone is enough for changes to go out.
    levelState.restarting = true;
    SV_SetConfigstring(7, "b");
    SV_UpdateConfigstrings();
    EXPECT_THAT(Pending(ann), ElementsAre("cs 7 \"b\""));
}

// The value the client builds again from the pieces it was sent.
std::string Rejoined(const std::vector<std::string>& commands)
{
    std::string value;
    // Argument 2 is the quoted text behind the command name and the index, with its escapes undone
    // by the parser.
    for (const std::string& command : commands)
        value += Cmd::Args(command).Argv(2);
    return value;
}

TEST_F(ConfigstringsTest, LongValuesGoInEscapedPiecesThatNeverSplitAnEscape)
{
    struct Case {
        const char* label;
        std::string value;
        std::vector<std::string> names; // command of each piece
        std::vector<size_t> sizes; // escaped bytes of each piece
    };
    // Sizes count escaped bytes: 2000 splits into 990 + 990 + 20, and 990 stays whole because
    // nothing follows it. With 989 plain bytes a quote adds two and closes the piece at 991,
    // leaving the 10 b's; with 988 the pair ends exactly at 990 and leaves one byte.
    const Case cases[] = {
        { "2000 plain", std::string(2000, 'a'), { "bcs0", "bcs1", "bcs2" }, { 990, 990, 20 } },
        { "990 plain", std::string(990, 'a'), { "cs" }, { 990 } },
        { "991 plain", std::string(991, 'a'), { "bcs0", "bcs2" }, { 990, 1 } },
        { "quote", "say \"hi\"", { "cs" }, { 10 } },
        { "quote across the end", std::string(989, 'a') + "\"" + std::string(10, 'b'), { "bcs0", "bcs2" }, { 991, 10 } },
        { "backslash across the end", std::string(989, 'a') + "\\" + std::string(10, 'b'), { "bcs0", "bcs2" }, { 991, 10 } },
        { "escape just inside", std::string(988, 'a') + "\\b", { "bcs0", "bcs2" }, { 990, 1 } },
        { "empty", "", { "cs" }, { 0 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        serverClient_t& client = Human(0, "Ann");
        // Marks all earlier commands as acknowledged, so that only those of this case are pending.
        client.reliableAcknowledge = client.reliableSequence;
        // Written past SV_SetConfigstring, since the send reads the stored text and does not look
        // at the changed flag.
        levelState.configstrings[12] = c.value;
        SV_SendConfigstring(12, client);

        const std::vector<std::string> commands = Pending(client);
        ASSERT_EQ(commands.size(), c.names.size());
        for (size_t i = 0; i < commands.size(); ++i) {
            const std::string head = c.names[i] + " 12 \"";
            EXPECT_EQ(commands[i].substr(0, head.size()), head);
            EXPECT_EQ(commands[i].back(), '"');
            // What is left without the head and the closing quote is the escaped piece.
            EXPECT_EQ(commands[i].size() - head.size() - 1, c.sizes[i]) << "piece " << i;
        }
        EXPECT_EQ(Rejoined(commands), c.value);
    }
    // Shows the bytes as sent: each quote and each backslash has one backslash put before it.
    levelState.configstrings[12] = "say \"hi\" \\o/";
    SV_SendConfigstring(12, Slot(1));
    EXPECT_EQ(Pending(Slot(1)).back(), "cs 12 \"say \\\"hi\\\" \\\\o/\"");
}

TEST_F(ConfigstringsTest, NoServerInfoBlocksOnlyIndexZero)
{
    // Sized once at the start, because the clients keep pointers to the elements and growth would
    // move them.
    std::vector<sharedEntity> entities(2);
    serverClient_t& ann = Human(0, "Ann");
    serverClient_t& bob = Human(1, "Bob");
    ann.gentity = &entities[0];
    bob.gentity = &entities[1];
    ann.gentity->r.svFlags = SF_NO_SERVERINFO;

    SV_SetConfigstring(0, "\\sv_hostname\\box");
    SV_SetConfigstring(1, "\\sv_paks\\x");
    SV_SetConfigstring(9, "nine");
    SV_UpdateConfigstrings();

    // Ann's flag holds back index 0 and nothing else. The order is that of the indices, and the
    // backslashes are doubled for the wire.
    EXPECT_THAT(Pending(ann), ElementsAre("cs 1 \"\\\\sv_paks\\\\x\"", "cs 9 \"nine\""));
    EXPECT_THAT(Pending(bob), ElementsAre("cs 0 \"\\\\sv_hostname\\\\box\"", "cs 1 \"\\\\sv_paks\\\\x\"", "cs 9 \"nine\""));
}

TEST_F(ConfigstringsTest, ABadIndexDrops)
{
    using Sys::detail::DropMessage;
    EXPECT_EQ(DropMessage([] { SV_SetConfigstring(-1, "x"); }), "SV_SetConfigstring: bad index -1");
    // 1024 is the first index past the end; 1023 below it is still accepted and gives no message.
    EXPECT_EQ(DropMessage([] { SV_SetConfigstring(kMaxConfigstrings, "x"); }), "SV_SetConfigstring: bad index 1024");
    EXPECT_EQ(DropMessage([] { SV_SetConfigstring(kMaxConfigstrings - 1, "x"); }), "");
}

} // namespace
