/*
 * Checks which entity numbers the visibility pass gathers on a real map, by rules of server flags,
 * clusters, areas, proxies and portals. The expected answers come from a separate map tool:
 * FindFacts samples points, asks the tool what each one sees and picks clusters that are seen or
 * hidden from a chosen viewer point. The fixture keeps those facts for the whole suite, while each
 * test gets its own entity region and map load. A test places entities, runs Build for one frame
 * and compares the sorted numbers. The last test needs neither map nor fixture and works on the
 * number list alone.
 */
#include "engine/server/snapshots/Visibility.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/collision/Areas.h"
#include "engine/collision/CollisionCvars.h"
#include "engine/collision/LoadMap.h"
#include "engine/collision/testing/MapTestSupport.h"
#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/testing/DropMessage.h"
#include "engine/filesystem/PakPath.h"
#include "engine/server/records/ClientSnapshot.h"
#include "engine/server/records/GameData.h"
#include "engine/server/records/LevelState.h"
#include "engine/server/records/SharedEntity.h"
#include "engine/server/snapshots/SnapshotEntityNumbers.h"
#include "engine/server/testing/ServerFixture.h"
#include "engine/vmhost/SharedMemory.h"

namespace {

using Sys::detail::DropMessage;
using testing::Contains;
using testing::ElementsAre;
using testing::Not;

using Point = std::array<float, 3>;

// A point of the map with what the map tool says of it.
struct PointFacts {
    Point point;
    int leaf = -1;
    int cluster = -1;
    int area = -1;
    std::vector<int> visible; // clusters that may be seen from the point's cluster, ascending

    // The binary search relies on visible being in ascending order; AskTool keeps the tool's order
    // and does not sort.
    [[nodiscard]] bool Sees(int c) const { return std::binary_search(visible.begin(), visible.end(), c); }
};

// The points of a map the tests stand on, chosen from the map tool's answers alone.
struct MapFacts {
    // Both counts belong to the map, not to a viewer, so FindFacts carries them over each time it
    // starts on a new candidate.
    int numClusters = 0;
    int numAreas = 0;
    PointFacts viewer; // sees some clusters and not others
    PointFacts beyond; // a point whose cluster sees a cluster the viewer does not
    int visible = -1; // a cluster the viewer sees, not its own
    int hidden = -1; // one it does not see
    // For example 7 here means that clusters 7 and 8 are both hidden, which lets a test lay a
    // range over hidden clusters only.
    int hiddenPair = -1; // with the next cluster, two it does not see
    // With clusters 3, 4 and 5 hidden and 6 seen these are 3 and 6: a range ending at 5 stays
    // hidden, one ending at 6 reaches a seen cluster.
    int rangeFrom = -1, rangeTo = -1; // hidden up to rangeTo - 1, rangeTo seen
    int seenOnlyBeyond = -1; // seen from beyond, hidden from the viewer
};

constexpr const char* kMap = "hydronex2"; // several areas and a visibility lump
constexpr int kEntities = 2200;
constexpr int kEntitySize = 500; // the module's own bytes follow the server's part
constexpr int kViewer = 0;
constexpr int kSubject = 100; // the entity a test looks at

// Asks about all points in a single tool run and pairs the answers with the points by position, so
// the result has the size and order of the input.
std::vector<PointFacts> AskTool(const std::vector<Point>& points)
{
    std::ostringstream input;
    // Nine significant digits bring a float back exactly from its text, so the tool judges the
    // same point that the tests later pass to the server.
    input.precision(9);
    for (const Point& p : points)
        input << p[0] << ' ' << p[1] << ' ' << p[2] << '\n';
    std::istringstream output(CollisionTest::RunMapTool({"pvs", CollisionTest::MapSource(CollisionTest::kPak085, kMap)}, input.str()));
    std::vector<PointFacts> facts;
    for (const Point& p : points) {
        PointFacts f;
        f.point = p;
        // If the output ends early, the reads leave these values alone: the count stays 0 and the
        // point keeps -1 for its leaf, cluster and area.
        int count = 0;
        output >> f.leaf >> f.cluster >> f.area >> count;
        f.visible.resize(static_cast<size_t>(count));
        for (int& c : f.visible)
            output >> c;
        facts.push_back(f);
    }
    return facts;
}

// Tries the sampled points in turn as the viewer and returns the facts of the first that offers
// all the situations the tests need. The tests can then name clusters by role instead of relying
// on fixed numbers of this map.
MapFacts FindFacts()
{
    MapFacts map;
    std::istringstream sample(CollisionTest::RunMapTool({"sample", CollisionTest::MapSource(CollisionTest::kPak085, kMap), "300", "7"}));
    std::vector<Point> points;
    Point p;
    int leaf, cluster, area;
    while (sample >> p[0] >> p[1] >> p[2] >> leaf >> cluster >> area) {
        // Points with a negative cluster or area are dropped, because both values serve later as
        // indexes and as entity fields.
        if (cluster >= 0 && area >= 0)
            points.push_back(p);
    }
    const std::vector<PointFacts> facts = AskTool(points);
    std::string info = CollisionTest::RunMapTool({"info", CollisionTest::MapSource(CollisionTest::kPak085, kMap)});
    // 16 is the length of the searched text up to and including the bracket, so the read starts at
    // the first number of the list.
    std::istringstream(info.substr(info.find("\"visClusters\": [") + 16)) >> map.numClusters;
    int lowestArea = 0;
    char comma;
    // Reads two numbers with the comma between them; the second is the highest area number, and 10
    // is again the length of the searched text.
    std::istringstream(info.substr(info.find("\"areas\": [") + 10)) >> lowestArea >> comma >> map.numAreas;
    // Turns the highest area number into a count: areas 0 to 4 make 5.
    map.numAreas++;

    for (const PointFacts& viewer : facts) {
        // Two visible clusters guarantee one besides the viewer's own, and the upper bound leaves
        // at least three hidden. On a map of 10 clusters a viewer must see between 2 and 7.
        if (viewer.visible.size() < 2 || static_cast<int>(viewer.visible.size()) > map.numClusters - 3)
            continue;
        // Starts the candidate afresh, so that no cluster found for a rejected viewer is mixed
        // with this one's.
        map = MapFacts {map.numClusters, map.numAreas, viewer};
        for (int c : viewer.visible) {
            // The last match stays, so this ends as the highest visible cluster that is not the
            // viewer's own.
            if (c != viewer.cluster)
                map.visible = c;
        }
        // Stops one short of the last cluster because the body also looks at c + 1.
        for (int c = 0; c + 1 < map.numClusters; c++) {
            if (!viewer.Sees(c) && map.hidden < 0)
                map.hidden = c;
            if (!viewer.Sees(c) && !viewer.Sees(c + 1) && map.hiddenPair < 0)
                map.hiddenPair = c;
            // Finds the first step from a hidden to a seen cluster, then walks back over the
            // hidden run before it. With 2 seen, 3 to 5 hidden and 6 seen, c is 5, from ends at 3
            // and rangeTo is 6.
            if (!viewer.Sees(c) && viewer.Sees(c + 1) && map.rangeFrom < 0) {
                int from = c;
                while (from > 0 && !viewer.Sees(from - 1))
                    from--;
                map.rangeFrom = from;
                map.rangeTo = c + 1;
            }
        }
        for (const PointFacts& beyond : facts) {
            for (int c : beyond.visible) {
                // The point must also lie in another area than the viewer, so that an entity
                // placed there is out of the viewer's reach by area as well as by cluster. Point
                // and cluster are set together and thus always match.
                if (!viewer.Sees(c) && beyond.area != viewer.area) {
                    map.beyond = beyond;
                    map.seenOnlyBeyond = c;
                }
            }
        }
        // rangeTo and beyond need no check of their own, since they are set together with
        // rangeFrom and seenOnlyBeyond.
        if (map.visible >= 0 && map.hidden >= 0 && map.hiddenPair >= 0 && map.rangeFrom >= 0 && map.seenOnlyBeyond >= 0)
            return map;
    }
    // This records a failure but does not stop the run; the facts returned are those of the last
    // candidate and may still hold -1.
    ADD_FAILURE() << "no viewer point on " << kMap;
    return map;
}

// Gives each test the loaded map and an entity region of its own, with helpers to place entities
// and build a frame. Tests share only s_map, which they read and do not change.
class VisibilityTest : public ServerTest::ServerFixture {
protected:
    // Runs once before the first test of the suite, so the tool is not started again for each
    // test.
    static void SetUpTestSuite() { s_map = FindFacts(); }

    void SetUp() override
    {
        // The pak has to be loaded before the map that is read from it. The game data is located
        // anew for each test, because m_region is a member and each test has its own fixture
        // object.
        ServerFixture::SetUp();
        CollisionTest::LoadLegacyPak(CollisionTest::kPak085);
        CM_LoadMap(kMap);
        SV_LocateGameData(m_region, kEntities, kEntitySize, 0);
        // The viewers' own entities are not in the world, so not sent themselves; they stand
        // at the origin, from where the visible radius is measured.
    }

    void TearDown() override
    {
        // Undoes the two settings that tests change, also when a test ended early, so that the
        // next one starts with areas and visibility in force.
        cm_noAreas.Set(false);
        Cvar::SetValue("sv_novis", "0");
        CM_ClearMap();
        FS::PakPath::ClearPaks();
        ServerFixture::TearDown();
    }

    static void SetOrigin(vec3_t field, const Point& p)
    {
        field[0] = p[0];
        field[1] = p[1];
        field[2] = p[2];
    }

    // An entity in the world, in the viewer's area, touching the one cluster.
    static sharedEntity& Place(int number, int cluster, int flags = 0)
    {
        // Sets only the fields below; a range end, radius, mask or target left by an earlier use
        // of the same number stays. The reference returned lets a test adjust the entity further.
        sharedEntity& entity = *SV_GentityNum(number);
        entity.s.number = number;
        entity.r.inWorld = true;
        entity.r.svFlags = flags;
        entity.r.area = s_map.viewer.area;
        entity.r.area2 = -1;
        entity.r.clusterCount = 1;
        entity.r.clusters[0] = cluster;
        return entity;
    }

    // An entity that only the view from beyond sees: in a cluster and an area of its own.
    static void PlaceBeyond(int number) { Place(number, s_map.seenOnlyBeyond).r.area = s_map.beyond.area; }

    // One frame build for the client from the point: the entity numbers, sorted.
    static std::vector<int> Build(int client, const Point& from, clientSnapshot_t* frameOut = nullptr)
    {
        // Without a new count the entities marked by the previous build would pass for already
        // added and be missing from this one.
        levelState.snapshotCounter++;
        clientSnapshot_t frame {};
        // 84 is a byte offset into the player state and the slots are four bytes wide, so the
        // client number goes into slot 21.
        frame.ps.slots[84 / 4] = client;
        static snapshotEntityNumbers_t list;
        // The list is static and keeps the numbers of the last build, so it has to be emptied
        // first.
        list.numSnapshotEntities = 0;
        vec3_t origin = {from[0], from[1], from[2]};
        SV_AddEntitiesVisibleFromPoint(origin, frame, list);
        SV_SortEntityNumbers(list);
        if (frameOut)
            *frameOut = frame;
        // Two pointers select the vector's range constructor, which copies just the numbers in
        // use.
        return {list.snapshotEntities, list.snapshotEntities + list.numSnapshotEntities};
    }

    // The common case: the chosen viewer looking from its own point.
    static std::vector<int> Build(int client = kViewer) { return Build(client, s_map.viewer.point); }

    static MapFacts s_map;
    // Room for 8192 records although only 2200 are declared in use, so a number such as 8191 is
    // refused by the count and not by the end of the memory.
    IPC::SharedMemory m_region = IPC::SharedMemory::CreateMapped(uint64_t { kEntitySize } * 8192);
};

MapFacts VisibilityTest::s_map;

// Puts one entity through a table of flags, clusters and viewers. The viewers' own entities are
// not in the world, so the expected list is either the subject or empty.
TEST_F(VisibilityTest, ServerFlagsChooseTheClientsThatGetAnEntity)
{
    const int seen = s_map.visible;
    const int hidden = s_map.hidden;
    struct Case {
        const char* name;
        int flags;
        int cluster;
        int viewer;
        bool sent;
        int target = 0;
        // One bit for each of 64 clients: client 5 is bit 5 of the low half, client 40 is bit 40 -
        // 32 = 8 of the high half and client 63 is its bit 31.
        uint32_t maskLow = 0, maskHigh = 0;
        float radius = 0.0f;
        float offset = 0.0f; // along x from the viewer's entity, at the origin
        int originCluster = -1;
        bool novis = false;
    };
    // The cases come in pairs that differ in one respect, to show which value decides. The radius
    // cases put the entity at 99, 100 and 101 units with a radius of 100, which fixes that the
    // radius itself still counts as inside.
    const Case cases[] = {
        {"plain, in a seen cluster", 0, seen, 2, true},
        {"only-target, to the target", SF_ONLY_TARGET, seen, 3, true, 3},
        {"only-target, to another", SF_ONLY_TARGET, seen, 2, false, 3},
        {"all-but-target, to the target", SF_ALL_BUT_TARGET, seen, 3, false, 3},
        {"all-but-target, to another", SF_ALL_BUT_TARGET, seen, 2, true, 3},
        {"both target flags, to the target", SF_ONLY_TARGET | SF_ALL_BUT_TARGET, seen, 3, false, 3},
        {"both target flags, to another", SF_ONLY_TARGET | SF_ALL_BUT_TARGET, seen, 2, false, 3},
        {"mask: client 40, bit 8 of the high half", SF_CLIENT_MASK, seen, 40, true, 0, 0, 1u << 8},
        {"mask: client 40, bit 8 of the low half only", SF_CLIENT_MASK, seen, 40, false, 0, 1u << 8, 0},
        {"mask: client 5, bit 5 of the low half", SF_CLIENT_MASK, seen, 5, true, 0, 1u << 5, 0},
        {"mask: client 5, bit 5 of the high half only", SF_CLIENT_MASK, seen, 5, false, 0, 0, 1u << 5},
        {"mask: client 63, top bit of the high half", SF_CLIENT_MASK, seen, 63, true, 0, 0, 1u << 31},
        {"never sent, in a seen cluster", SF_NEVER_SENT, seen, 2, false},
        {"never sent beats always sent", SF_NEVER_SENT | SF_ALWAYS_SENT, hidden, 2, false},
        {"always sent, in a hidden cluster", SF_ALWAYS_SENT, hidden, 2, true},
        {"novis, in a hidden cluster", 0, hidden, 2, true, 0, 0, 0, 0.0f, 0.0f, -1, true},
        {"novis still filters the clients", SF_ONLY_TARGET, hidden, 2, false, 3, 0, 0, 0.0f, 0.0f, -1, true},
        {"in range, hidden cluster, inside the radius", SF_IN_RANGE, hidden, 2, true, 0, 0, 0, 100.0f, 99.0f},
        {"in range, hidden cluster, on the radius", SF_IN_RANGE, hidden, 2, true, 0, 0, 0, 100.0f, 100.0f},
        {"in range, hidden cluster, past the radius", SF_IN_RANGE, hidden, 2, false, 0, 0, 0, 100.0f, 101.0f},
        {"a radius without the in-range flag", 0, hidden, 2, false, 0, 0, 0, 100.0f, 1.0f},
        {"origin cluster seen, listed clusters hidden", SF_ORIGIN_CLUSTER, hidden, 2, true, 0, 0, 0, 0.0f, 0.0f, seen},
        {"origin cluster hidden, listed clusters seen", SF_ORIGIN_CLUSTER, seen, 2, false, 0, 0, 0, 0.0f, 0.0f, hidden},
        {"origin cluster past the map's clusters", SF_ORIGIN_CLUSTER, seen, 2, false, 0, 0, 0, 0.0f, 0.0f, 1 << 30},
        {"origin cluster negative", SF_ORIGIN_CLUSTER, seen, 2, false, 0, 0, 0, 0.0f, 0.0f, -8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases reuse the same entity, so each field a case can vary is written every time,
        // defaults included.
        sharedEntity& entity = Place(kSubject, c.cluster, c.flags);
        entity.r.targetClient = c.target;
        entity.r.clientMaskLow = c.maskLow;
        entity.r.clientMaskHigh = c.maskHigh;
        entity.r.visibleRadius = c.radius;
        entity.r.originCluster = c.originCluster;
        SetOrigin(entity.s.origin, {c.offset, 0.0f, 0.0f});
        // Written in both directions, or a case with novis would also switch off the cluster check
        // for those after it.
        Cvar::SetValue("sv_novis", c.novis ? "1" : "0");
        EXPECT_EQ(Build(c.viewer), c.sent ? std::vector<int> {kSubject} : std::vector<int> {});
    }
}

// Covers the cluster list of an entity and the range that continues from it to clusterRangeEnd,
// with values outside the map included.
TEST_F(VisibilityTest, ClustersOfTheMapDecide)
{
    struct Case {
        const char* name;
        std::vector<int> clusters;
        // The last cluster of the range, itself included; 0 in the cases without a range.
        int rangeEnd;
        bool sent;
        // The marker is -2 because -1 is a count that one of the cases tests.
        int count = -2; // -2: the number of clusters listed
    };
    // The two cases from rangeFrom differ by one in their end: up to rangeTo the entity is sent,
    // up to rangeTo - 1 it is not.
    const Case cases[] = {
        {"a seen cluster", {s_map.visible}, 0, true},
        {"the viewer's own cluster", {s_map.viewer.cluster}, 0, true},
        {"a hidden cluster", {s_map.hidden}, 0, false},
        {"hidden, then seen", {s_map.hidden, s_map.visible}, 0, true},
        {"no cluster", {s_map.visible}, 0, false, 0},
        {"a negative count passes", {s_map.hidden}, 0, true, -1},
        {"a count past the 16 listed", {s_map.hidden}, 0, false, 40},
        {"hidden, range up to a seen cluster", {s_map.rangeFrom}, s_map.rangeTo, true},
        {"hidden, range short of the seen cluster", {s_map.rangeFrom}, s_map.rangeTo - 1, false},
        {"two hidden clusters as a range", {s_map.hiddenPair}, s_map.hiddenPair + 1, false},
        {"a range end past the map's clusters", {s_map.numClusters - 1}, 1 << 30, s_map.viewer.Sees(s_map.numClusters - 1)},
        {"listed clusters past the map, the range from there", {-3, s_map.numClusters + 5}, 1 << 30, false},
        {"a negative listed cluster, the range from 0", {-3}, s_map.visible, true},
        {"a seen cluster past the map's clusters is not seen", {s_map.numClusters + s_map.visible}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sharedEntity& entity = Place(kSubject, 0);
        entity.r.clusterCount = c.count == -2 ? static_cast<int32_t>(c.clusters.size()) : c.count;
        // A count past 16 reads the 16 listed: fill them all with hidden ones.
        for (int i = 0; i < kMaxEntityClusters; i++)
            entity.r.clusters[i] = i < static_cast<int>(c.clusters.size()) ? c.clusters[static_cast<size_t>(i)] : s_map.hidden;
        // Written for each case, since Place does not reset it and a range from the previous case
        // would otherwise remain.
        entity.r.clusterRangeEnd = c.rangeEnd;
        EXPECT_EQ(Build(), c.sent ? std::vector<int> {kSubject} : std::vector<int> {});
    }
}

// Both entities touch a cluster the viewer sees, so only the state of the areas can hide them.
TEST_F(VisibilityTest, ClosedAreaPortalsHideWhatIsBehindThem)
{
    const int here = s_map.viewer.area;
    // The remainder wraps around the last area: with 5 areas and the viewer in 4, these two are 0
    // and 1.
    const int there = (here + 1) % s_map.numAreas;
    const int third = (here + 2) % s_map.numAreas;
    // With fewer than three areas the numbers above would coincide and the test would prove
    // nothing.
    ASSERT_GE(s_map.numAreas, 3);
    sharedEntity& behind = Place(kSubject, s_map.visible);
    behind.r.area = there;
    sharedEntity& second = Place(kSubject + 1, s_map.visible);
    second.r.area = third;
    // Its first area stays closed off throughout, so once the portal opens it can be sent only by
    // way of this second area.
    second.r.area2 = there;

    clientSnapshot_t frame;
    // One bit per area, eight to a byte: area 10 is bit 2 of byte 1.
    const uint8_t hereBit = static_cast<uint8_t>(1 << (here % 8));
    const uint8_t thereBit = static_cast<uint8_t>(1 << (there % 8));
    EXPECT_EQ(Build(kViewer, s_map.viewer.point, &frame), std::vector<int> {});
    // Rounded up to whole bytes, so 9 areas take 2.
    EXPECT_EQ(frame.areabytes, (s_map.numAreas + 7) / 8);
    EXPECT_EQ(frame.areabits[here / 8] & hereBit, hereBit);
    EXPECT_EQ(frame.areabits[there / 8] & thereBit, 0);

    CM_AdjustAreaPortalState(here, there, true);
    EXPECT_EQ(Build(kViewer, s_map.viewer.point, &frame), (std::vector<int> {kSubject, kSubject + 1}));
    EXPECT_EQ(frame.areabits[there / 8] & thereBit, thereBit);

    // Closing the same pair has to take back the opening completely.
    CM_AdjustAreaPortalState(here, there, false);
    EXPECT_EQ(Build(), std::vector<int> {});

    // With areas switched off both entities are sent although the portal is closed, and the
    // frame's bytes are filled whole, including bits past the last area.
    cm_noAreas.Set(true);
    EXPECT_EQ(Build(kViewer, s_map.viewer.point, &frame), (std::vector<int> {kSubject, kSubject + 1}));
    for (int i = 0; i < frame.areabytes; i++)
        EXPECT_EQ(frame.areabits[i], 0xFF) << i;
}

// The proxy's own clusters decide, yet its number is not in the result; the entities it stands for
// are sent even from a hidden cluster.
TEST_F(VisibilityTest, VisProxiesSendOthersInTheirPlace)
{
    // A single proxy in a seen cluster stands for an entity in a hidden one.
    sharedEntity& proxy = Place(kSubject, s_map.visible, SF_VIS_PROXY);
    proxy.s.otherEntityNum = kSubject + 1;
    Place(kSubject + 1, s_map.hidden);
    EXPECT_EQ(Build(), std::vector<int> {kSubject + 1});
    proxy.r.clusters[0] = s_map.hidden;
    EXPECT_EQ(Build(), std::vector<int> {});

    // A proxy for a number outside the entities, or for one not in the world, stands for none.
    proxy.r.clusters[0] = s_map.visible;
    // The last of these is a valid number, but its entity has not been placed in the world yet;
    // 8191 lies past the count though still inside the mapped region.
    for (int other : {-1, kEntities, 8191, 1 << 20, kSubject + 2}) {
        SCOPED_TRACE(other);
        proxy.s.otherEntityNum = other;
        EXPECT_EQ(Build(), std::vector<int> {});
    }

    // A multiple proxy sends every linked entity that names it, once.
    proxy.r.svFlags = SF_VIS_PROXY_MULTI;
    // Here the link runs the other way: each entity names the proxy, where the single proxy above
    // named its entity.
    for (int n : {kSubject + 1, kSubject + 2, kSubject + 3, kSubject + 4})
        Place(n, s_map.hidden).s.otherEntityNum = kSubject;
    // This one and the next name the proxy too, but a flag against sending and absence from the
    // world still keep them out.
    SV_GentityNum(kSubject + 3)->r.svFlags = SF_NEVER_SENT;
    SV_GentityNum(kSubject + 4)->r.inWorld = false;
    sharedEntity& renumbered = Place(kSubject + 5, s_map.hidden);
    renumbered.s.otherEntityNum = kSubject;
    // The number disagrees with the entity's place among the records. The place wins: it is sent
    // as kSubject + 5 and the field is put right.
    renumbered.s.number = 7;
    EXPECT_EQ(Build(), (std::vector<int> {kSubject + 1, kSubject + 2, kSubject + 5}));
    EXPECT_EQ(renumbered.s.number, kSubject + 5);
    EXPECT_EQ(CountLogged("FIXING vis dummy multiple ment->S.NUMBER!!!"), 1);
    proxy.r.clusters[0] = s_map.hidden;
    EXPECT_EQ(Build(), std::vector<int> {});
}

TEST_F(VisibilityTest, PortalsShowWhatIsBehindThemOnce)
{
    // The portal stands in the viewer's cluster and looks out from beyond, where an entity
    // stands that the viewer itself cannot see.
    sharedEntity& portal = Place(kSubject, s_map.viewer.cluster, SF_PORTAL);
    // origin2 is the point the portal looks out from; origin, moved by the cases below, is used
    // only for the distance to the viewer.
    SetOrigin(portal.s.origin2, s_map.beyond.point);
    PlaceBeyond(kSubject + 10);
    const Point& eye = s_map.viewer.point;

    struct Case {
        const char* name;
        int range;
        float offset;
        std::vector<int> sent;
    };
    // A range of 0 means no limit, hence the case at 5000 units. Past its range the portal is
    // still sent as an entity, but nothing from behind it.
    const Case cases[] = {
        {"unlimited range", 0, 5000.0f, {kSubject, kSubject + 10}},
        {"within range", 100, 99.0f, {kSubject, kSubject + 10}},
        {"past the range: the portal alone", 100, 101.0f, {kSubject}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        portal.s.generic1 = c.range;
        // Only the distance changes: Place has set the portal's cluster, and moving the origin
        // does not recompute it.
        SetOrigin(portal.s.origin, {eye[0] + c.offset, eye[1], eye[2]});
        EXPECT_EQ(Build(), c.sent);
    }

    // Two portals onto the same place add what is there once; the frame's areas are those of
    // both view points.
    portal.s.generic1 = 0;
    sharedEntity& other = Place(kSubject + 1, s_map.viewer.cluster, SF_PORTAL);
    SetOrigin(other.s.origin2, s_map.beyond.point);
    clientSnapshot_t frame;
    EXPECT_EQ(Build(kViewer, eye, &frame), (std::vector<int> {kSubject, kSubject + 1, kSubject + 10}));
    const int beyondArea = s_map.beyond.area;
    EXPECT_NE(frame.areabits[beyondArea / 8] & (1 << (beyondArea % 8)), 0);
}

TEST_F(VisibilityTest, TheSelfPortalIsFollowedOnce)
{
    sharedEntity& player = *SV_GentityNum(kViewer);
    // The flag works on the client's own entity, although that entity is not in the world.
    player.r.svFlags = SF_SELF_PORTAL;
    SetOrigin(player.s.origin2, s_map.beyond.point);
    PlaceBeyond(kSubject + 10);
    Place(kSubject, s_map.visible);
    // A portal back onto the viewer's own point: its view must not follow the self-portal
    // again, or each would lead into the other without end.
    sharedEntity& portal = Place(kSubject + 1, s_map.visible, SF_PORTAL);
    SetOrigin(portal.s.origin2, s_map.viewer.point);
    EXPECT_EQ(Build(), (std::vector<int> {kSubject, kSubject + 1, kSubject + 10}));

    // Another client has no such view.
    EXPECT_EQ(Build(1), (std::vector<int> {kSubject, kSubject + 1}));
}

TEST_F(VisibilityTest, PastTheCapTheRestAreNotSent)
{
    // Entity 0 is placed in the world as well here, so the numbers kept run from 0 without a gap.
    for (int n = 0; n < kEntities; n++)
        Place(n, s_map.hidden, SF_ALWAYS_SENT);
    const std::vector<int> sent = Build();
    ASSERT_EQ(sent.size(), size_t { kMaxSnapshotEntities });
    EXPECT_EQ(sent.front(), 0);
    EXPECT_EQ(sent.back(), kMaxSnapshotEntities - 1);
    // Those left out are still marked for this frame: a second view point adds none of them.
    snapshotEntityNumbers_t list;
    clientSnapshot_t frame {};
    vec3_t origin = {s_map.beyond.point[0], s_map.beyond.point[1], s_map.beyond.point[2]};
    // Called directly because Build would raise the snapshot counter and so clear the marks this
    // check depends on.
    SV_AddEntitiesVisibleFromPoint(origin, frame, list);
    EXPECT_EQ(list.numSnapshotEntities, 0);
}

TEST_F(VisibilityTest, AWrongEntityNumberIsFixed)
{
    Place(kSubject, s_map.visible).s.number = 7;
    EXPECT_EQ(Build(), std::vector<int> {kSubject});
    // The correction is written into the shared record, not just into the list.
    EXPECT_EQ(SV_GentityNum(kSubject)->s.number, kSubject);
    EXPECT_EQ(CountLogged("FIXING ENT->S.NUMBER!!!"), 1);
}

TEST_F(VisibilityTest, NothingWithoutAMap)
{
    Place(kSubject, s_map.visible, SF_ALWAYS_SENT);
    // The collision map is still loaded; the level state alone ends the pass, even for an entity
    // that is always sent.
    levelState.state = serverState_t::SS_DEAD;
    EXPECT_EQ(Build(), std::vector<int> {});
}

TEST(SnapshotEntityNumbersTest, SortsAndRefusesDuplicates)
{
    EXPECT_EQ(SV_QsortEntityNumbers(1, 2), -1);
    EXPECT_EQ(SV_QsortEntityNumbers(2, 1), 1);
    // Static, so that the lambda below can use it without a capture.
    static snapshotEntityNumbers_t list;
    list.numSnapshotEntities = 0;
    for (int n : {9, 3, 5})
        SV_AddEntityNumber(list, n);
    SV_SortEntityNumbers(list);
    EXPECT_THAT(std::vector<int>(list.snapshotEntities, list.snapshotEntities + 3), ElementsAre(3, 5, 9));

    // Adding does not look for duplicates; the second 5 is noticed only when sorting brings the
    // two together.
    SV_AddEntityNumber(list, 5);
    EXPECT_EQ(DropMessage([] { SV_SortEntityNumbers(list); }), "SV_QsortEntityNumbers: duplicated entity");

    list.numSnapshotEntities = 0;
    // Ten more than fit: the extra numbers are ignored without an error, and those already in the
    // list stay as they were.
    for (int n = 0; n < kMaxSnapshotEntities + 10; n++)
        SV_AddEntityNumber(list, n);
    EXPECT_EQ(list.numSnapshotEntities, kMaxSnapshotEntities);
    EXPECT_EQ(list.snapshotEntities[kMaxSnapshotEntities - 1], kMaxSnapshotEntities - 1);
}

} // namespace
