/*
 * Checks that entries of the cgame's command buffer turn into the right renderer and audio calls,
 * or drop with the right message. The first tests build an entry's argument bytes with Args, pass
 * them with a major and minor through Handle, and compare the drop text and the calls kept by the
 * recording tables. The last test puts whole entries, message id included, into a small ring and
 * has a host consume them as one batch. The recording and the look-up variables are global, so a
 * test resets what it is about to compare. An empty drop string means the entry went through.
 */
#include "engine/client/cgame/CGameCommandBuffer.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/client/cgame/CGameRenderRecords.h"
#include "engine/client/testing/RecordingTables.h"
#include "engine/core/errors/Errors.h"
#include "engine/core/testing/DropMessage.h"
#include "engine/vmhost/Message.h"
#include "engine/vmhost/Serialize.h"
#include "engine/vmhost/testing/RingImage.h"

namespace {

using CGameRender::Vec3;
using Sys::detail::DropMessage;

// The argument bytes of one entry, without the message id: Handle passes the numbers separately
// and Entry puts the id in front.
struct Payload {
    std::vector<uint8_t> bytes;
};

// Serializes the values in the order given, as the comma fold runs left to right. The C++ type of
// a value decides how many bytes it takes, which is why callers spell out int32_t {1}, and why
// int16_t {2} makes an argument two bytes short.
template <typename... T>
Payload Args(const T&... values)
{
    IPC::Writer writer;
    (writer.Write(values), ...);
    return {writer.Data()};
}

// Runs one entry against the recording tables; the drop message, or "" when none.
std::string Handle(uint16_t major, uint16_t minor, const Payload& payload)
{
    IPC::Reader reader;
    reader.AppendData(payload.bytes.data(), payload.bytes.size());
    return DropMessage([&] {
        CGameRender::HandleCommandBufferEntry(
            ClientTest::RecordingRenderer(), ClientTest::RecordingAudio(), major, minor, reader);
    });
}

// Consecutive numbers from the base make a misplaced field visible: Vertex(10) has position 10 11
// 12, texture coordinates 13 14 and colour 1 2 3 4, and is recorded as (10 11 12 13 14 1 2 3 4).
polyVert_t Vertex(float base)
{
    return {{base, base + 1, base + 2}, {base + 3, base + 4}, {1, 2, 3, 4}};
}

// An entity whose recorded call is known in advance. With 3 bones it reads "1 192 2 3 0 0 0 0 0 5
// 0.5 1": type, byte sum of the fields, skeleton type, bone count, six bounds, scale, and the
// parent of the last bone.
refEntity_t EntityWithBones(int bones)
{
    refEntity_t entity {};
    entity.reType = 1;
    entity.origin[2] = 1.0f; // byte sum 1 + 0x80 + 0x3F = 192
    entity.skeleton.type = 2;
    entity.skeleton.numBones = static_cast<uint16_t>(bones);
    entity.skeleton.bounds[1][2] = 5.0f;
    entity.skeleton.scale = 0.5f;
    // Bone i names i - 1 as its parent, so the last parent recorded proves that the bones arrived
    // up to the end: 1 for 3 bones, 254 for 256.
    for (int i = 0; i < bones; ++i)
        entity.skeleton.bones[i].parentIndex = static_cast<int16_t>(i - 1);
    return entity;
}

// Each served minor, once, with known arguments: exactly these calls in this order.
TEST(CGameCommandBuffer, EachMinorReachesItsOperationWithItsArguments)
{
    // The calls are a list because one entry may make more than one: minor 25 sets an entity's
    // position and then its velocity.
    struct Row {
        uint16_t minor;
        Payload payload;
        std::vector<std::string> calls;
    };
    // Distinct values spread over the record. Setting areaMask[31] and colorGradingWeights[3]
    // instead of the first elements makes a view that was copied only in part show up, since the
    // recorded call must end in 128 1.
    refdef_t view {};
    view.x = 1;
    view.y = 2;
    view.width = 640;
    view.height = 480;
    view.fovX = 90;
    view.viewOrigin[0] = 7;
    view.timeMs = 1234;
    view.viewFlags = 1;
    view.areaMask[31] = 0x80;
    view.colorGradingWeights[3] = 1;
    // Elements 0 to 15 hold their own index, so a transposed or shifted matrix would change the
    // recorded text.
    std::array<float, 16> matrix {};
    for (int i = 0; i < 16; ++i)
        matrix[i] = static_cast<float>(i);
    const std::vector<polyVert_t> two {Vertex(0), Vertex(10)};
    const std::vector<polyVert_t> four {Vertex(0), Vertex(10), Vertex(20), Vertex(30)};
    const std::string twoText = "[(0 1 2 3 4 1 2 3 4) (10 11 12 13 14 1 2 3 4)]";
    const std::string fourText
        = "[(0 1 2 3 4 1 2 3 4) (10 11 12 13 14 1 2 3 4) (20 21 22 23 24 1 2 3 4) (30 31 32 33 34 1 2 3 4)]";
    // Arguments stand in the order in which the entry carries them, which is not always that of
    // the call: minor 42 sends its vertices before the two counts, while the recorded call shows
    // the counts first.
    const std::vector<Row> rows {
        {14, Args(true, Vec3 {1, 2, 3}, int32_t {9000}, int32_t {5}), {"StartSound 1 1 2 3 9000 5"}},
        {15, Args(int32_t {6}), {"StartLocalSound 6"}},
        {16, Args(), {"ClearAllLoopingSounds"}},
        {17, Args(int32_t {3}, int32_t {4}), {"AddEntityLoopingSound 3 4"}},
        {18, Args(int32_t {8191}), {"ClearLoopingSoundsForEntity 8191"}},
        {19, Args(int32_t {2}, Vec3 {-1, 0.5f, 4}), {"UpdateEntityPosition 2 -1 0.5 4"}},
        {20, Args(int32_t {1}, std::array<Vec3, 3> {Vec3 {1, 0, 0}, Vec3 {0, 1, 0}, Vec3 {0, 0, 1}}),
            {"UpdateListener 1 1 0 0 0 1 0 0 0 1"}},
        {22, Args(std::string("music/intro"), std::string("music/loop")), {"StartMusic music/intro music/loop"}},
        {23, Args(), {"StopMusic"}},
        {24, Args(int32_t {2}, Vec3 {7, 8, 9}), {"UpdateEntityVelocity 2 7 8 9"}},
        {25, Args(int32_t {2}, Vec3 {1, 2, 3}, Vec3 {4, 5, 6}),
            {"UpdateEntityPosition 2 1 2 3", "UpdateEntityVelocity 2 4 5 6"}},
        {26, Args(int32_t {1}, std::string("cave"), 0.25f), {"SetReverb 1 cave 0.25"}},
        {27, Args(), {"BeginRegistration"}},
        {28, Args(), {"EndRegistration"}},
        {31, Args(true), {"ScissorEnable 1"}},
        {32, Args(int32_t {1}, int32_t {2}, int32_t {300}, int32_t {-4}), {"ScissorSet 1 2 300 -4"}},
        {39, Args(), {"ClearScene"}},
        {40, Args(EntityWithBones(3)), {"AddRefEntityToScene 1 192 2 3 0 0 0 0 0 5 0.5 1"}},
        {41, Args(int32_t {7}, two), {"AddPolyToScene 7 2 " + twoText}},
        {42, Args(int32_t {7}, four, int32_t {2}, int32_t {2}), {"AddPolysToScene 7 2 2 " + fourText}},
        {43, Args(Vec3 {1, 2, 3}, 300.0f, 2.0f, 0.1f, 0.2f, 0.3f, int32_t {5}, int32_t {6}),
            {"AddLightToScene 1 2 3 300 2 0.1 0.2 0.3 5 6"}},
        {44, Args(Vec3 {1, 2, 3}, 250.0f, 0.1f, 0.2f, 0.3f), {"AddLightToSceneDefault 1 2 3 250 0.1 0.2 0.3"}},
        {45, Args(view), {"RenderScene 1 2 640 480 90 7 0 0 1234 1 128 1"}},
        {46, Args(two, int32_t {2}, std::vector<int32_t> {0, 1, 1}, int32_t {3}, int32_t {10}, int32_t {-20}, int32_t {9}),
            {"Add2dPolysIndexed 2 3 10 -20 9 0,1,1 " + twoText}},
        {47, Args(matrix), {"SetMatrixTransform 0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15"}},
        {48, Args(), {"ResetMatrixTransform"}},
        {49, Args(std::array<float, 4> {1, 0.5f, 0.25f, 1}), {"SetColor 1 0.5 0.25 1"}},
        {50, Args(std::array<float, 4> {10, 20, 300, 400}), {"SetClipRegion 10 20 300 400"}},
        {51, Args(), {"SetClipRegion (null)"}},
        {52, Args(1.0f, 2.0f, 3.0f, 4.0f, 0.0f, 0.25f, 1.0f, 0.75f, int32_t {12}), {"StretchPic 1 2 3 4 0 0.25 1 0.75 12"}},
        {53, Args(1.0f, 2.0f, 3.0f, 4.0f, 0.0f, 0.25f, 1.0f, 0.75f, int32_t {12}, 45.0f),
            {"RotatedPic 1 2 3 4 0 0.25 1 0.75 12 45"}},
        {66, Args(int32_t {3}, Vec3 {1, 2, 3}, 0.5f, 8.0f), {"AddVisTestToScene 3 1 2 3 0.5 8"}},
        {68, Args(int32_t {3}), {"UnregisterVisTest 3"}},
        {69, Args(int32_t {1}, int32_t {44}), {"SetColorGrading 1 44"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.minor);
        // The recording builds up over calls, so without this a row would also see the calls of
        // the rows before it.
        ClientTest::ResetRecording();
        EXPECT_EQ(Handle(0, row.minor, row.payload), "");
        // The whole list is compared, so a missing, extra or reordered call fails the row.
        EXPECT_EQ(ClientTest::Calls(), row.calls);
    }
}

// The client's audio table while audio is down: every audio row is read and does nothing.
TEST(CGameCommandBuffer, AudioRowsDoNothingWhileAudioIsDown)
{
    const std::vector<std::pair<uint16_t, Payload>> rows {
        {14, Args(true, Vec3 {1, 2, 3}, int32_t {1}, int32_t {1})},
        {15, Args(int32_t {1})},
        {16, Args()},
        {17, Args(int32_t {1}, int32_t {1})},
        {18, Args(int32_t {1})},
        {19, Args(int32_t {1}, Vec3 {})},
        {20, Args(int32_t {1}, std::array<Vec3, 3> {})},
        {22, Args(std::string("a"), std::string("b"))},
        {23, Args()},
        {24, Args(int32_t {1}, Vec3 {})},
        {25, Args(int32_t {1}, Vec3 {}, Vec3 {})},
        {26, Args(int32_t {0}, std::string("none"), 1.0f)},
        {27, Args()},
        {28, Args()},
    };
    // Uses CL_CGameAudio() in place of the recording audio table, so Handle cannot serve here, and
    // the reader stays at hand for the check on its remaining bytes.
    for (const auto& row : rows) {
        const uint16_t minor = row.first;
        SCOPED_TRACE(minor);
        IPC::Reader reader;
        reader.AppendData(row.second.bytes.data(), row.second.bytes.size());
        EXPECT_EQ(DropMessage([&] {
            CGameRender::HandleCommandBufferEntry(ClientTest::RecordingRenderer(), CL_CGameAudio(), 0, minor, reader);
        }),
            "");
        // Arguments must be read even when the operation does nothing. A row that skipped them
        // would leave bytes behind.
        EXPECT_EQ(reader.BytesLeft(), 0u);
    }
}

// The minors lie just outside the served range (13 and 70) and in gaps within it (21 and 38).
// Major 1 comes with the served minor 52, so only the major can cause that drop.
TEST(CGameCommandBuffer, UnservedNumbersDrop)
{
    struct Row {
        uint16_t major;
        uint16_t minor;
        std::string drop;
    };
    for (const Row& row : std::vector<Row> {
             {0, 38, "Bad minor CGame QVM Command Buffer number: 38"},
             {0, 21, "Bad minor CGame QVM Command Buffer number: 21"},
             {0, 70, "Bad minor CGame QVM Command Buffer number: 70"},
             {0, 13, "Bad minor CGame QVM Command Buffer number: 13"},
             {1, 52, "Bad major CGame Command Buffer number: 1"},
         }) {
        SCOPED_TRACE(row.minor);
        ClientTest::ResetRecording();
        // These are complete arguments for a stretched picture. The row with major 1 and minor 52
        // would therefore go through if the major were not checked.
        EXPECT_EQ(Handle(row.major, row.minor, Args(1.0f, 2.0f, 3.0f, 4.0f, 0.0f, 0.0f, 1.0f, 1.0f, int32_t {1})),
            row.drop);
        EXPECT_TRUE(ClientTest::Calls().empty());
    }
}

TEST(CGameCommandBuffer, ShortEntriesDropAndTrailingBytesAreIgnored)
{
    ClientTest::ResetRecording();
    // The eight floats are there but the closing int32_t is not.
    EXPECT_EQ(Handle(0, 52, Args(1.0f, 2.0f, 3.0f, 4.0f, 0.0f, 0.0f, 1.0f, 1.0f)), "IPC: Unexpected end of message");
    // Six of the eight bytes needed: the second integer is cut in half.
    EXPECT_EQ(Handle(0, 69, Args(int32_t {1}, int16_t {2})), "IPC: Unexpected end of message");
    // Arguments are read to the end before the table is called, so a short entry leaves no call
    // made with partial values.
    EXPECT_TRUE(ClientTest::Calls().empty());

    // Five bytes follow the one argument this minor takes, and they change nothing.
    EXPECT_EQ(Handle(0, 68, Args(int32_t {3}, int32_t {99}, uint8_t {1})), "");
    EXPECT_EQ(ClientTest::Calls(), std::vector<std::string> {"UnregisterVisTest 3"});
}

TEST(CGameCommandBuffer, ScissorByteAndEmptyPolygon)
{
    ClientTest::ResetRecording();
    // Only bit 0 of the byte counts: 2 gives 0 and 3 gives 1, where a test for nonzero would give
    // 1 for both.
    EXPECT_EQ(Handle(0, 31, Args(uint8_t {2})), "");
    EXPECT_EQ(Handle(0, 31, Args(uint8_t {3})), "");
    // A polygon without vertices is passed on with a count of 0 and does not drop.
    EXPECT_EQ(Handle(0, 41, Args(int32_t {4}, std::vector<polyVert_t> {})), "");
    EXPECT_EQ(ClientTest::Calls(), (std::vector<std::string> {"ScissorEnable 0", "ScissorEnable 1", "AddPolyToScene 4 0 []"}));
}

// The skeleton header, then only its bones, into the entity's 256-bone record.
TEST(CGameCommandBuffer, EntitySkeletonBoneCounts)
{
    ClientTest::ResetRecording();
    // 256 bones fill the record exactly, so this is the largest count that must pass.
    EXPECT_EQ(Handle(0, 40, Args(EntityWithBones(256))), "");
    EXPECT_EQ(ClientTest::Calls(), std::vector<std::string> {"AddRefEntityToScene 1 192 2 256 0 0 0 0 0 5 0.5 254"});

    // A header claiming more bones than sent: the drop names the count before any bone.
    struct Row {
        uint32_t bones;
        std::string drop;
    };
    // 257 is one past the record's capacity. The next two counts are neighbours on either side of
    // the limit at which the size message replaces the count message.
    for (const Row& row : std::vector<Row> {
             {257, "IPC: Too many bones for refSkeleton_t: 257"},
             {89478485, "IPC: Too many bones for refSkeleton_t: 89478485"},
             {89478486, "IPC: Size out of range in message"},
             {0xFFFFFFFF, "IPC: Size out of range in message"},
         }) {
        SCOPED_TRACE(row.bones);
        // The entry is put together by hand because an entity record cannot hold the counts
        // claimed here. The order is the entity's fields, skeleton type, bone count, then seven
        // floats for the bounds and scale.
        IPC::Writer writer;
        refEntity_t entity = EntityWithBones(0);
        writer.WriteData(&entity, kRefEntityFieldBytes);
        writer.Write(int32_t {2});
        writer.Write(row.bones);
        writer.Write(std::array<float, 7> {});
        // Enough bytes for 257 bones, so the row for 257 cannot drop for want of data and has to
        // be stopped by the limit on the count.
        std::vector<uint8_t> bones(257 * sizeof(refBone_t));
        writer.WriteData(bones.data(), bones.size());
        ClientTest::ResetRecording();
        EXPECT_EQ(Handle(0, 40, Payload {writer.Data()}), row.drop);
        EXPECT_TRUE(ClientTest::Calls().empty());
    }

    // The module's flag byte counts by bit 0 only, as its other bools do.
    for (uint8_t flag : {uint8_t {2}, uint8_t {3}}) {
        Payload payload = Args(EntityWithBones(0));
        // The entity's fields open the payload, so the flag's offset in the struct is also its
        // offset in the bytes.
        payload.bytes[offsetof(refEntity_t, axisNotNormalized)] = flag;
        IPC::Reader reader;
        reader.AppendData(payload.bytes.data(), payload.bytes.size());
        refEntity_t entity {};
        CGameRender::ReadEntity(reader, entity);
        uint8_t byte;
        // Copies the raw byte out, since reading the member itself could hide a stored 2 or 3
        // behind a plain true.
        std::memcpy(&byte, reinterpret_cast<const uint8_t*>(&entity) + offsetof(refEntity_t, axisNotNormalized), 1);
        EXPECT_EQ(byte, flag & 1);
    }

    // Fewer bones than the count claims.
    Payload shortBones = Args(EntityWithBones(3));
    // One byte less is enough: the last bone is then incomplete.
    shortBones.bytes.resize(shortBones.bytes.size() - 1);
    EXPECT_EQ(Handle(0, 40, shortBones), "IPC: Unexpected end of message");
}

// The renderer reads by the counts beside the vectors: counts beyond them drop.
TEST(CGameCommandBuffer, PolygonCountsBeyondTheirVectorsDrop)
{
    const std::vector<polyVert_t> four {Vertex(0), Vertex(1), Vertex(2), Vertex(3)};
    struct Row {
        uint16_t minor;
        Payload payload;
        std::string drop;
    };
    // Some rows defeat a simpler check. 65536 times 65536 is 2^32, which becomes 0 in 32 bits, and
    // -2 times -2 is 4, which matches the vertices sent. Index 3 drops although four vertices
    // came, because indexes are held against the stated count of 3.
    const std::vector<Row> rows {
        {42, Args(int32_t {1}, four, int32_t {2}, int32_t {3}),
            "CGame Command Buffer minor 42: 2 vertices per polygon times 3 polygons do not fit the 4 vertices sent"},
        {42, Args(int32_t {1}, four, int32_t {0x10000}, int32_t {0x10000}),
            "CGame Command Buffer minor 42: 65536 vertices per polygon times 65536 polygons do not fit the 4 vertices "
            "sent"},
        {42, Args(int32_t {1}, four, int32_t {-2}, int32_t {-2}),
            "CGame Command Buffer minor 42: -2 vertices per polygon times -2 polygons do not fit the 4 vertices sent"},
        {46, Args(four, int32_t {5}, std::vector<int32_t> {0}, int32_t {1}, int32_t {0}, int32_t {0}, int32_t {1}),
            "CGame Command Buffer minor 46: vertex count 5 does not fit the 4 vertices sent"},
        {46, Args(four, int32_t {4}, std::vector<int32_t> {0, 1}, int32_t {3}, int32_t {0}, int32_t {0}, int32_t {1}),
            "CGame Command Buffer minor 46: index count 3 does not fit the 2 indexes sent"},
        {46, Args(four, int32_t {3}, std::vector<int32_t> {0, 3}, int32_t {2}, int32_t {0}, int32_t {0}, int32_t {1}),
            "CGame Command Buffer minor 46: index 3 is outside the 3 vertices"},
        {46, Args(four, int32_t {4}, std::vector<int32_t> {-1}, int32_t {1}, int32_t {0}, int32_t {0}, int32_t {1}),
            "CGame Command Buffer minor 46: index -1 is outside the 4 vertices"},
        {46, Args(four, int32_t {-1}, std::vector<int32_t> {}, int32_t {0}, int32_t {0}, int32_t {0}, int32_t {1}),
            "CGame Command Buffer minor 46: vertex count -1 does not fit the 4 vertices sent"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.drop);
        ClientTest::ResetRecording();
        EXPECT_EQ(Handle(0, row.minor, row.payload), row.drop);
        EXPECT_TRUE(ClientTest::Calls().empty());
    }
    // Counts below the vectors are the module's to choose.
    ClientTest::ResetRecording();
    // 3 vertices times 1 polygon use only 3 of the 4 sent, which is allowed.
    EXPECT_EQ(Handle(0, 42, Args(int32_t {1}, four, int32_t {3}, int32_t {1})), "");
    // Only the first 2 of the 3 indexes are counted. The last one, 2, lies outside the 2 stated
    // vertices but is never looked at, so the entry passes.
    EXPECT_EQ(Handle(0, 46, Args(four, int32_t {2}, std::vector<int32_t> {0, 1, 2}, int32_t {2}, int32_t {0}, int32_t {0},
                                int32_t {1})),
        "");
    EXPECT_EQ(ClientTest::Calls().size(), 2u);
}

// A host consuming as the cgame host does, with the recording tables behind a look-up that
// counts its calls and can drop as it does while no renderer runs.
int rendererLookups = 0;
// Global because the look-up is a plain function pointer and can carry no state of its own. The
// batch test sets it for a row and puts it back to true at the end.
bool rendererRuns = true;

const refexport_t& CountedRenderer()
{
    // Counted before the possible drop, so a look-up that fails still shows as 1.
    rendererLookups++;
    if (!rendererRuns)
        Sys::Drop("CGame renderer request while no renderer runs");
    return ClientTest::RecordingRenderer();
}

class RecordingCGameHost final : public IPC::CommandBufferHost {
public:
    RecordingCGameHost()
        : CommandBufferHost("test")
    {
    }
    void Consume() override
    {
        CGameRender::ConsumeCommandBuffer(*this, CountedRenderer, ClientTest::RecordingAudio());
    }
    // ConsumeCommandBuffer has to handle a batch's entries itself, so an entry arriving here fails
    // the test.
    void HandleCommandBuffer(uint16_t, uint16_t, IPC::Reader&) override { ADD_FAILURE() << "not the batch's path"; }
};

// Message id with major 0, then the arguments. The ring adds 4 bytes of its own for an entry: the
// colour below is 4 + 16 = 20 bytes here and moves the reader by 24.
std::vector<uint8_t> Entry(uint16_t minor, const Payload& payload)
{
    std::vector<uint8_t> bytes = Args(IPC::MessageId(0, minor)).bytes;
    bytes.insert(bytes.end(), payload.bytes.begin(), payload.bytes.end());
    return bytes;
}

TEST(CGameCommandBuffer, ABatchLooksUpTheRendererOnceAtItsFirstEntry)
{
    // In the ring the colour takes 24 bytes, the picture 4 + 4 + 36 = 44 and the clear 8, so the
    // three together end at 76.
    const std::vector<uint8_t> colour = Entry(49, Args(std::array<float, 4> {1, 0.5f, 0.25f, 1}));
    const std::vector<uint8_t> picture = Entry(52, Args(1.0f, 2.0f, 3.0f, 4.0f, 0.0f, 0.25f, 1.0f, 0.75f, int32_t {12}));
    const std::vector<uint8_t> clear = Entry(39, Args());
    const std::vector<uint8_t> unserved = Entry(38, Args());
    // The picture's own quick path checks what the switch checks.
    const std::vector<uint8_t> shortPicture = Entry(52, Args(1.0f, 2.0f, 3.0f, 4.0f, 0.0f, 0.25f, 1.0f, 0.75f));
    // Built with Args because Entry always writes major 0.
    const std::vector<uint8_t> otherMajorPicture
        = Args(IPC::MessageId(1, 52), 1.0f, 2.0f, 3.0f, 4.0f, 0.0f, 0.25f, 1.0f, 0.75f, int32_t {12}).bytes;
    struct Row {
        const char* name;
        size_t fillerEnd; // 0, or where a first batch's one entry moves the reader offset
        bool rendererRuns;
        std::vector<std::vector<uint8_t>> entries;
        std::vector<std::string> calls;
        int lookups;
        std::string drop;
        // Where the reader must stand after the batch, with a dropped entry counted as consumed:
        // colour and unserved minor end at 24 + 8 = 32, and a picture with a short one at 44 + 40
        // = 84. Entries behind the drop stay unread.
        uint32_t readerAfter;
    };
    for (const Row& row : std::vector<Row> {
             {"an empty batch looks up nothing", 0, true, {}, {}, 0, "", 0},
             {"entries in order, one look-up", 0, true, {colour, picture, clear},
                 {"SetColor 1 0.5 0.25 1", "StretchPic 1 2 3 4 0 0.25 1 0.75 12", "ClearScene"}, 1, "", 76},
             {"the picture straddles the end of the ring", 140, true, {colour, picture, clear},
                 {"SetColor 1 0.5 0.25 1", "StretchPic 1 2 3 4 0 0.25 1 0.75 12", "ClearScene"}, 1, "", 24},
             {"no renderer: the first entry drops, released", 0, false, {colour, picture}, {}, 1,
                 "CGame renderer request while no renderer runs", 24},
             {"an unserved minor drops after the entries before it", 0, true, {colour, unserved, clear},
                 {"SetColor 1 0.5 0.25 1"}, 1, "Bad minor CGame QVM Command Buffer number: 38", 32},
             {"a picture short of its shader drops", 0, true, {picture, shortPicture},
                 {"StretchPic 1 2 3 4 0 0.25 1 0.75 12"}, 1, "IPC: Unexpected end of message", 84},
             {"a picture of another major drops", 0, true, {picture, otherMajorPicture},
                 {"StretchPic 1 2 3 4 0 0.25 1 0.75 12"}, 1, "Bad major CGame Command Buffer number: 1", 88},
         }) {
        SCOPED_TRACE(row.name);
        // 192 bytes hold any row's entries but wrap after the filler. From 140 the colour ends at
        // 164, the picture runs to 208 and so crosses the end, and the clear stops at 216, which
        // is offset 24.
        IPCTest::RingImage image(192);
        RecordingCGameHost host;
        host.HandOver(image.Share());
        // The filler batch needs a working look-up, whatever the previous row left behind.
        rendererRuns = true;
        if (row.fillerEnd) {
            // Minor 48 takes no arguments and ignores the zeros after it, so its entry can be made
            // any length: 4 + 4 + 132 bytes bring the reader to 140.
            image.Append(Entry(48, Payload {std::vector<uint8_t>(row.fillerEnd - 8, 0)}));
            host.Consume();
            ASSERT_EQ(image.Reader(), row.fillerEnd);
        }
        // Clears the filler's own call and look-up, so that only the batch under test is counted.
        ClientTest::ResetRecording();
        rendererLookups = 0;
        rendererRuns = row.rendererRuns;
        // All entries go in before the one Consume, which makes them a single batch.
        for (const auto& entry : row.entries)
            image.Append(entry);
        EXPECT_EQ(DropMessage([&] { host.Consume(); }), row.drop);
        EXPECT_EQ(ClientTest::Calls(), row.calls);
        EXPECT_EQ(rendererLookups, row.lookups);
        EXPECT_EQ(image.Reader(), row.readerAfter);
        // The host's own offset must agree with the one in the ring even after a drop, or the next
        // batch would start in the wrong place.
        EXPECT_EQ(host.ReaderOffset(), row.readerAfter);
    }
    rendererRuns = true;
}

} // namespace
