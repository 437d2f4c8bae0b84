/*
 * Tests the ring at its limit, after a confirmation and with a text too long for a slot. Commands
 * carry their own number as text, so a slot's content tells which command was written there last.
 */
#include "engine/server/clients/ReliableCommands.h"

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/server/testing/ServerFixture.h"

namespace {

using ServerTest::ServerFixture;
using ::testing::HasSubstr;

using ReliableCommandsTest = ServerFixture;

std::string Numbered(int i)
{
    return "print \"" + std::to_string(i) + "\"";
}

TEST_F(ReliableCommandsTest, TheRingHoldsAllUnconfirmedCommandsAndOneMoreDrops)
{
    serverClient_t& ann = Human(0, "Ann");
    serverClient_t& bob = Human(1, "Bob");
    for (int i = 1; i <= kMaxReliableCommands; ++i)
        SV_AddServerCommand(ann, Numbered(i).c_str());
    EXPECT_EQ(ann.state, clientState_t::CS_ACTIVE);
    EXPECT_EQ(ServerFixture::Pending(ann).front(), Numbered(1));
    EXPECT_EQ(ServerFixture::Pending(ann).back(), Numbered(256));
    EXPECT_EQ(CountLogged("===== pending server commands ====="), 0);

    // Command 257 makes one more than the ring holds, as nothing has been confirmed.
    SV_AddServerCommand(ann, "print \"overflow\"");

    EXPECT_EQ(ann.state, clientState_t::CS_ZOMBIE);
    EXPECT_THAT(ServerFixture::Pending(bob).back(), HasSubstr("Server command overflow"));
    EXPECT_EQ(CountLogged("^5Debug: ===== pending server commands ====="), 1);
    EXPECT_EQ(CountLogged("cmd     1: print \"1\""), 1);
    EXPECT_EQ(CountLogged("cmd   256: print \"256\""), 1);
    EXPECT_EQ(CountLogged("cmd   257: print \"overflow\""), 1);
    // 256 pending commands read from the ring plus the refused one give 257 lines.
    EXPECT_EQ(std::count_if(capture.lines.begin(), capture.lines.end(),
                  [](const std::string& line) { return line.find("cmd ") != std::string::npos; }),
        kMaxReliableCommands + 1);
    // The overflowing command is not stored; the oldest one is still there, and the client's
    // "disconnect" follows it.
    EXPECT_STREQ(ann.reliableCommands[257 % kMaxReliableCommands], "print \"1\"");
    // The refused command used up number 257 without being stored, so slot 1 keeps command 1. The
    // "disconnect" has number 258 and overwrites command 2 in slot 2.
    EXPECT_STREQ(ann.reliableCommands[258 % kMaxReliableCommands], "disconnect \"Server command overflow\"\n");
}

TEST_F(ReliableCommandsTest, ConfirmedCommandsFreeTheirSlots)
{
    serverClient_t& ann = Human(0, "Ann");
    for (int i = 1; i <= 10; ++i)
        SV_AddServerCommand(ann, Numbered(i).c_str());
    ann.reliableAcknowledge = 10;
    // With 10 confirmed, the numbers 11 to 266 are exactly 256 pending commands, the most that
    // fit. The last one lands in slot 266 % 256 = 10, over a confirmed command.
    for (int i = 11; i <= 10 + kMaxReliableCommands; ++i)
        SV_AddServerCommand(ann, Numbered(i).c_str());
    EXPECT_EQ(ann.state, clientState_t::CS_ACTIVE);
    EXPECT_STREQ(ann.reliableCommands[266 % kMaxReliableCommands], "print \"266\"");
}

TEST_F(ReliableCommandsTest, LongCommandsAreStoredCut)
{
    serverClient_t& ann = Human(0, "Ann");
    const std::string command(1100, 'c');
    SV_AddServerCommand(ann, command.c_str());
    // The first command has number 1 and so sits in slot 1; the cut leaves room for the ending
    // zero.
    EXPECT_EQ(std::string(ann.reliableCommands[1]), command.substr(0, 1023));
}

} // namespace
