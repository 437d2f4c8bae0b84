/*
 * Tests the Mumble link against a real shared-memory object, with a Python script playing Mumble's
 * side: it creates, reads and removes the object while the tests call the client's functions. The
 * fixture turns the setting on and removes a left-over object before each test; afterwards it
 * unlinks, turns the setting off and removes the object again. The player's place is written as
 * bytes into the current snapshot, and the result is checked through the words the script prints
 * or the text on standard error.
 */
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/client/cgame/CGameTime.h"
#include "engine/client/session/Connection.h"
#include "engine/client/cgame/MumbleLink.h"
#include "engine/client/testing/ClientFixture.h"
#include "engine/core/testing/CaptureTarget.h"
#include "engine/core/testing/RunTool.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

const std::string kReader = VEXMOR_SOURCE_DIR "/src/engine/client/testdata/mumble_link.py";

// The link record as Mumble's side reads it: each field's words after its name.
std::map<std::string, std::vector<std::string>> ReadLink()
{
    std::map<std::string, std::vector<std::string>> fields;
    std::istringstream lines(RunPythonTool(kReader, {"read"}));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string name;
        words >> name;
        // A field is entered only with its first word, so a line with a name alone leaves no
        // entry.
        for (std::string word; words >> word;)
            fields[name].push_back(word);
    }
    return fields;
}

void ExpectVector(const std::vector<std::string>& words, float x, float y, float z)
{
    // A failure here ends only this helper, before the words are indexed; the calling test goes
    // on.
    ASSERT_EQ(words.size(), 3u);
    EXPECT_NEAR(std::stof(words[0]), x, 1e-5);
    EXPECT_NEAR(std::stof(words[1]), y, 1e-5);
    EXPECT_NEAR(std::stof(words[2]), z, 1e-5);
}

class MumbleLink : public ClientTest::ClientFixture {
protected:
    void SetUp() override
    {
        ClientFixture::SetUp();
        SetUseMumble("1");
        (void)RunPythonTool(kReader, {"remove"});
    }
    void TearDown() override
    {
        // The mapping is a global of the link code: left in place, it would make the next test's
        // CL_LinkMumble return at once.
        CL_UnlinkMumble();
        SetUseMumble("0");
        (void)RunPythonTool(kReader, {"remove"});
        ClientFixture::TearDown();
    }
    // At once, though the cvar otherwise waits for a restart.
    static void SetUseMumble(const char* value)
    {
        // The latch flag is lifted for this one assignment and put back, so the code under test
        // sees the cvar with the flag set.
        Cvar::ClearFlags("cl_useMumble", Cvar::LegacyLatch);
        Cvar::SetValue("cl_useMumble", value);
        Cvar::AddFlags("cl_useMumble", Cvar::LegacyLatch);
    }
    // The player of the current snapshot: origin at bytes 0-11, view angles at 100-111.
    static void Place(const float (&origin)[3], const float (&angles)[3])
    {
        auto* bytes = reinterpret_cast<unsigned char*>(&Client::Game().snap.playerState);
        std::memcpy(bytes, origin, sizeof origin);
        // The 100 repeats the offset from which CL_UpdateMumble reads the angles; the two must
        // change together.
        std::memcpy(bytes + 100, angles, sizeof angles);
    }
};

TEST_F(MumbleLink, ObjectsThatAreMissingTooSmallOrForeignAreNotLinked)
{
    struct Row {
        const char* what;
        std::vector<std::string> create; // empty: no object
    };
    const Row rows[] = {
        {"no Mumble running", {}},
        // Writing past its end would raise SIGBUS.
        {"too small", {"create", "100"}},
        // Another user could read the player's place from it.
        {"someone else's", {"create", "--foreign"}},
    };
    // Each row removes its object at the end, so the next one starts with none.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        if (!row.create.empty())
            (void)RunPythonTool(kReader, row.create);
        const std::string log = CapturedLog([] { CL_LinkMumble(); });
        EXPECT_THAT(log, HasSubstr("Mumble: Linking to Mumble application failed"));
        EXPECT_FALSE(Client::MumbleLinked());
        // The frames play on unlinked.
        Place({1, 2, 3}, {0, 0, 0});
        // With no mapping the update must return before it writes, or it would write through a
        // null pointer.
        CL_UpdateMumble();
        (void)RunPythonTool(kReader, {"remove"});
    }
}

TEST_F(MumbleLink, EnteringAGameLinksAndEachFrameWritesThePlayerLeavingUnlinks)
{
    // Mumble has written into the object before the game links.
    (void)RunPythonTool(kReader, {"create"});
    // Linking is checked through the entry into the game, not by calling CL_LinkMumble directly.
    const std::string linking = CapturedLog([] { CL_EnterActiveState(); });
    EXPECT_THAT(linking, HasSubstr("Mumble: Linking to Mumble application okay"));
    ASSERT_TRUE(Client::MumbleLinked());
    auto link = ReadLink();
    EXPECT_EQ(link["name"], std::vector<std::string> {"Tallowmere"});
    // Linking clears the whole record and writes only the name; version and tick stay 0 until the
    // first update.
    for (const char* field : {"version", "tick", "contextLength"})
        EXPECT_EQ(link[field], std::vector<std::string> {"0"}) << field;
    for (const char* field : {"nameTailZero", "identityZero", "contextZero", "descriptionZero"})
        EXPECT_EQ(link[field], std::vector<std::string> {"1"}) << field;

    // A second entry keeps the mapping.
    EXPECT_THAT(CapturedLog([] { CL_EnterActiveState(); }), Not(HasSubstr("Mumble")));

    // With a yaw of 90 the forward vector is (0, 1, 0) and up is (0, 0, 1). After y and z change
    // places, the link holds (0, 0, 1) as front and (0, 1, 0) as top.
    Place({100, 200, 300}, {0, 90, 0});
    // Taken ahead of the update, so the tick can't be earlier than this while the clock runs
    // forward.
    const auto before = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch());
    // The steps are emptied and then reset, so the update below runs through the default entry of
    // the client frame.
    Client::GetFrameSteps() = {};
    Client::ResetFrameSteps();
    Client::GetFrameSteps().updateMumble();
    link = ReadLink();
    EXPECT_EQ(link["version"], std::vector<std::string> {"2"});
    // Scaled by 0.0254, y and z swapped.
    for (const char* field : {"avatarPosition", "cameraPosition"}) {
        SCOPED_TRACE(field);
        // The origin 100, 200, 300 scales to 2.54, 5.08, 7.62, and then the last two change
        // places.
        ExpectVector(link[field], 2.54f, 7.62f, 5.08f);
    }
    for (const char* field : {"avatarFront", "cameraFront"}) {
        SCOPED_TRACE(field);
        ExpectVector(link[field], 0, 0, 1);
    }
    for (const char* field : {"avatarTop", "cameraTop"}) {
        SCOPED_TRACE(field);
        ExpectVector(link[field], 0, 1, 0);
    }
    ASSERT_EQ(link["tick"].size(), 1u);
    const uint32_t tick = static_cast<uint32_t>(std::stoul(link["tick"][0]));
    // The tick holds the low 32 bits of the milliseconds, so the difference is taken unsigned and
    // survives a wrap: from 4294967290 to 4 it is 10.
    EXPECT_LE(static_cast<uint32_t>(tick - static_cast<uint32_t>(before.count())), 5000u);

    Cvar::SetValue("cl_running", "1");
    const std::string leaving = CapturedLog([] { CL_Disconnect(false); });
    EXPECT_THAT(leaving, HasSubstr("Mumble: Unlinking from Mumble application"));
    EXPECT_FALSE(Client::MumbleLinked());
}

TEST_F(MumbleLink, LeavingWithTheSettingOffStillUnmaps)
{
    (void)RunPythonTool(kReader, {"create"});
    CL_LinkMumble();
    ASSERT_TRUE(Client::MumbleLinked());
    // Unlinking goes by the mapping, not by the cvar, so it must still unmap and log here.
    SetUseMumble("0");
    EXPECT_THAT(CapturedLog([] { CL_UnlinkMumble(); }), HasSubstr("Mumble: Unlinking from Mumble application"));
    EXPECT_FALSE(Client::MumbleLinked());
    // Off, entering a game links nothing.
    EXPECT_THAT(CapturedLog([] { CL_LinkMumble(); }), Not(HasSubstr("Mumble")));
    EXPECT_FALSE(Client::MumbleLinked());
}

TEST_F(MumbleLink, AboveOneTheVectorsGoToStandardErrorLinkedOrNot)
{
    // Nothing is linked in this test: the vectors are printed before the update checks for a
    // mapping.
    SetUseMumble("2");
    Place({100, 200, 300}, {0, 90, 0});
    testing::internal::CaptureStderr();
    CL_UpdateMumble();
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed.substr(0, printed.find(',')), "2.540000 7.620000 5.080000");
    // The front vector ends in 1, and its last component is the one followed by the second comma.
    EXPECT_THAT(printed, HasSubstr("1.000000, "));
    EXPECT_EQ(printed.back(), '\n');
    // The limit is strict: at exactly 1 the same update prints nothing.
    SetUseMumble("1");
    testing::internal::CaptureStderr();
    CL_UpdateMumble();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

} // namespace
