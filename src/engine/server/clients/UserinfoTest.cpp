/*
 * Checks how a client's userinfo text becomes its name, rate, snapshot interval and "ip" key, and
 * when the game module hears of a change. The table tests write the text and address straight into
 * a slot and call SV_UserinfoChanged, so they see the derivation alone. The later tests go through
 * SV_SetUserinfo and the client command, which copy the text first. Settings and slots are shared
 * state, so each case sets all it depends on before the call.
 */
#include "engine/server/clients/Userinfo.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/core/string/CString.h"
#include "engine/core/string/InfoString.h"
#include "engine/server/testing/ServerFixture.h"

namespace {

using ServerTest::ServerFixture;

using UserinfoTest = ServerFixture;

netAddress_t Address(Net::AddressType type, std::array<uint8_t, 4> ip = {})
{
    netAddress_t address;
    address.type = type;
    address.ip = ip;
    return address;
}

// Without a "rate" key the result is 5000; a given one is held to 1000 to 90000, and text that is
// no number ends at the lower limit. The interval is 1000 divided by the snapshots per second,
// which stay between 1 and sv_fps: 100 wanted at 40 fps gives 1000 / 40 = 25 ms, 30 wanted at 20
// fps gives 50 ms, and 0 or -4 gives 1000 ms.
TEST_F(UserinfoTest, RateAndSnapshotIntervalAreClampedFromTheUserinfo)
{
    const netAddress_t internet = Address(Net::AddressType::Ip, { 203, 0, 113, 5 });
    const netAddress_t loopback = Address(Net::AddressType::Loopback);
    struct Case {
        const char* userinfo;
        netAddress_t address;
        const char* fps;
        const char* lanForceRate;
        const char* serverPrivate;
        int rate;
        int snapshotMsec;
    };
    const Case cases[] = {
        { "\\rate\\500", internet, "40", "1", "3", 1000, 50 },
        { "\\rate\\200000", internet, "40", "1", "3", 90000, 50 },
        { "\\rate\\25000", internet, "40", "1", "3", 25000, 50 },
        { "\\name\\Ann", internet, "40", "1", "3", 5000, 50 },
        { "\\rate\\lots", internet, "40", "1", "3", 1000, 50 },
        { "\\rate\\99999999999999999999", internet, "40", "1", "3", 90000, 50 },
        { "\\snaps\\20", internet, "40", "1", "3", 5000, 50 },
        { "\\snaps\\100", internet, "40", "1", "3", 5000, 25 },
        { "\\snaps\\0", internet, "40", "1", "3", 5000, 1000 },
        { "\\snaps\\-4", internet, "40", "1", "3", 5000, 1000 },
        { "\\snaps\\30", internet, "20", "1", "3", 5000, 50 },
        // An operator's sv_fps below 1 counts as 10, as the next frame will make it.
        { "\\snaps\\20", internet, "0", "1", "3", 5000, 100 },
        { "\\snaps\\20", internet, "-5", "1", "3", 5000, 100 },
        { "\\snaps\\20", internet, "0.5", "1", "3", 5000, 100 },
        // A LAN client of a LAN-only server is not held back, unless the operator says so.
        { "\\rate\\3000", loopback, "40", "1", "3", 99999, 50 },
        { "\\rate\\3000", Address(Net::AddressType::Ip, { 192, 168, 1, 9 }), "40", "1", "3", 99999, 50 },
        { "\\rate\\3000", loopback, "40", "0", "3", 3000, 50 },
        { "\\rate\\3000", loopback, "40", "1", "0", 3000, 50 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Str::Format("%s fps %s lanForceRate %s private %s", c.userinfo, c.fps, c.lanForceRate, c.serverPrivate));
        // All three settings are written in every round, so no row inherits a value from the row
        // before it.
        Cvar_Set("sv_fps", c.fps);
        Cvar_Set("sv_lanForceRate", c.lanForceRate);
        Cvar::SetValue("server.private", c.serverPrivate);
        serverClient_t& client = Slot(1);
        // The address has to be in place before the call, because the LAN rule for the rate reads
        // it.
        client.netchan.remoteAddress = c.address;
        Zk_strncpyz(client.userinfo, c.userinfo, sizeof(client.userinfo));
        SV_UserinfoChanged(client);
        EXPECT_EQ(client.rate, c.rate);
        EXPECT_EQ(client.snapshotMsec, c.snapshotMsec);
    }
}

// The text arrives with an "ip" of the client's own choosing, 10.0.0.1. The stamped address must
// replace it for each address type, while the other keys, here the name, stay as sent.
TEST_F(UserinfoTest, TheClientsAddressReplacesAnyIpKey)
{
    struct Case {
        netAddress_t address;
        const char* ip;
    };
    for (const Case& c : { Case { Address(Net::AddressType::Loopback), "loopback" },
             Case { Address(Net::AddressType::Bot), "bot" },
             Case { Address(Net::AddressType::Ip, { 203, 0, 113, 5 }), "203.0.113.5" } }) {
        SCOPED_TRACE(c.ip);
        serverClient_t& client = Slot(0);
        client.netchan.remoteAddress = c.address;
        Zk_strncpyz(client.userinfo, "\\ip\\10.0.0.1\\name\\Ann", sizeof(client.userinfo));
        SV_UserinfoChanged(client);
        EXPECT_STREQ(Info_ValueForKey(client.userinfo, "ip"), c.ip);
        EXPECT_STREQ(client.name, "Ann");
    }
}

TEST_F(UserinfoTest, NamesAndUserinfoAreCutToTheirBuffers)
{
    const std::string longName(200, 'n');
    SV_SetUserinfo(2, ("\\name\\" + longName).c_str());
    // One character of the buffer goes to the terminating zero, so at most kMaxNameLength - 1 of
    // the 200 letters remain.
    EXPECT_EQ(std::string(Slot(2).name), longName.substr(0, kMaxNameLength - 1));

    // The slot still holds the long name, so this also shows that a null text clears the derived
    // name and not just the userinfo.
    SV_SetUserinfo(2, nullptr);
    EXPECT_STREQ(Slot(2).userinfo, "");
    EXPECT_STREQ(Slot(2).name, "");

    // 6 characters of key and 2000 of value make 2006. The comparison with a plain prefix also
    // shows that SV_SetUserinfo adds no "ip" key.
    const std::string huge = "\\name\\" + std::string(2000, 'x');
    SV_SetUserinfo(2, huge.c_str());
    EXPECT_EQ(std::string(Slot(2).userinfo), huge.substr(0, MAX_INFO_STRING - 1));
}

// Client numbers reported to the game module, in order. The callback is a lambda without captures,
// so it needs a place outside the test to record them.
std::vector<int> changed;

TEST_F(UserinfoTest, TheUserinfoCommandNeedsTheNewText)
{
    changed.clear();
    gameClientMessages.clientUserinfoChanged = [](int clientNum) { changed.push_back(clientNum); };
    serverClient_t& ann = Human(3, "Ann");

    // Without argument 1 nothing happens at all: the text gains no "ip" key and the game module is
    // not called.
    SV_UpdateUserinfo_f(ann, Cmd::Args(std::vector<std::string> { "userinfo" }));
    EXPECT_STREQ(ann.userinfo, "\\name\\Ann");
    EXPECT_TRUE(changed.empty());

    // 10 snapshots a second give 1000 / 10 = 100 ms. The game module must hear of the change
    // exactly once, with the number of the slot.
    SV_UpdateUserinfo_f(ann, Cmd::Args(std::vector<std::string> { "userinfo", "\\name\\Bea\\rate\\8000\\snaps\\10" }));
    EXPECT_STREQ(ann.name, "Bea");
    EXPECT_EQ(ann.rate, 99999); // loopback on a LAN-only server
    EXPECT_EQ(ann.snapshotMsec, 100);
    EXPECT_STREQ(Info_ValueForKey(ann.userinfo, "ip"), "loopback");
    EXPECT_THAT(changed, ::testing::ElementsAre(3));
}

} // namespace
