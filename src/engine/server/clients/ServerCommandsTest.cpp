/*
 * Tests which clients a server command reaches, at what length it is refused and what a dedicated
 * server echoes. Commands go in through SV_SendServerCommand, and the results are read from the
 * clients' pending commands and the captured log lines.
 */
#include "engine/server/clients/ServerCommands.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/core/cmd/CmdLegacy.h"
#include "engine/server/testing/ServerFixture.h"

namespace {

using ServerTest::ServerFixture;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

using ServerCommandsTest = ServerFixture;

TEST_F(ServerCommandsTest, ATextAtTheLimitIsRefusedAndOneShorterQueued)
{
    serverClient_t& ann = Human(0, "Ann");
    // The word, the space and the two quotes take 8 characters, so 1015 letters bring the text to
    // 1023.
    const std::string tooLong = "print \"" + std::string(1023 - 8, 'x') + "\"";
    ASSERT_EQ(tooLong.size(), 1023u);

    SV_SendServerCommand(&ann, "%s", tooLong.c_str());
    EXPECT_THAT(Pending(ann), IsEmpty());
    EXPECT_EQ(CountLogged("^1Not sending reliable command because it is too long! [" + tooLong.substr(0, 50) + "...]"), 1);

    // 1021 characters and the closing quote make 1022, the longest text that is accepted.
    const std::string fits = tooLong.substr(0, 1021) + "\"";
    SV_SendServerCommand(&ann, "%s", fits.c_str());
    EXPECT_THAT(Pending(ann), ElementsAre(fits));
}

TEST_F(ServerCommandsTest, ABroadcastReachesThePrimedAndActivePlayersOnly)
{
    serverClient_t& ann = Human(0, "Ann");
    serverClient_t& bob = Human(1, "Bob", clientState_t::CS_PRIMED);
    serverClient_t& cid = Human(2, "Cid", clientState_t::CS_CONNECTED);
    serverClient_t& bot = Bot(3, "Grunt");

    SV_SendServerCommand(nullptr, "print \"%s joined\"", "Dan");

    EXPECT_THAT(Pending(ann), ElementsAre("print \"Dan joined\""));
    EXPECT_THAT(Pending(bob), ElementsAre("print \"Dan joined\""));
    EXPECT_THAT(Pending(cid), IsEmpty());
    EXPECT_THAT(Pending(bot), IsEmpty());
}

TEST_F(ServerCommandsTest, ADedicatedServerEchoesBroadcastPrints)
{
    // Without this the fixture counts as a server inside a client, which echoes nothing.
    SV_SetIsClientFunction([] { return false; });
    struct Case {
        const char* command;
        const char* echo; // nullptr: none
    };
    // The second row shows the joined pieces of a drop's print: the line feed and the comment
    // after it vanish. In the translated rows "$$" gives one dollar sign, and "$3$" stays as it is
    // because there is no third argument. For the plural form the arguments start after the count
    // and the format. The last two rows are not print commands.
    const Case cases[] = {
        { "print \"hello\"", "Broadcast: hello" },
        { "print \"Ann^* \"\"left\"\"\n\" // gone", "Broadcast: Ann^* left" },
        { "print two \"words here\"", "Broadcast: two words here" },
        { "print_tr \"$1$ killed $2t$\" Ann Bob", "Broadcast: Ann killed Bob" },
        { "print_tr \"$$1 and $3$\" Ann", "Broadcast: $1 and $3$" },
        { "print_tr_p 2 \"$1$ frags\" two", "Broadcast: two frags" },
        { "cs 5 \"print\"", nullptr },
        { "printer \"x\"", nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        // Stands for a command that is being run while the broadcast goes out; formatting a
        // translated text borrows these arguments and has to put them back.
        Cmd::legacyArgs = { "say", "outer" };
        capture.lines.clear();
        SV_SendServerCommand(nullptr, "%s", c.command);
        if (c.echo)
            EXPECT_THAT(capture.lines, ElementsAre(c.echo));
        else
            EXPECT_THAT(capture.lines, IsEmpty());
        EXPECT_THAT(Cmd::legacyArgs, ElementsAre("say", "outer"));
    }
}

// Relies on the fixture's default, a server with a client in the same application.
TEST_F(ServerCommandsTest, AServerInsideAClientDoesNotEcho)
{
    SV_SendServerCommand(nullptr, "print \"hello\"");
    EXPECT_THAT(capture.lines, IsEmpty());
}

} // namespace
