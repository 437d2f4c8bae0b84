/*
 * Checks the cgame's renderer calls against a recording renderer, which notes each slot call as a
 * line of text and answers with what the test installs. Some tests take the whole wire path: Args
 * builds the request, Exchange serves it over a socket pair, and the reply is compared byte for
 * byte. Others call the functions directly, to start from dirty results or to look at them as
 * values. The recording and its answers are shared, so the fixture resets them around every test.
 */
#include "engine/client/cgame/CGameRendererCalls.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/client/testing/RecordingTables.h"
#include "engine/collision/CollisionModel.h"
#include "engine/core/testing/DropMessage.h"
#include "engine/vmhost/Serialize.h"
#include "engine/vmhost/Socket.h"

namespace {

using CGameRender::Vec3;
using Sys::detail::DropMessage;
namespace Calls = CGameRendererCalls;
namespace Msgs = CGameRendererMessages;

using Bytes = std::vector<uint8_t>;

// Builds requests and expected replies alike by writing the values one after another. The argument
// types decide the bytes, so each must be the exact wire type: a list's count is written as
// uint32_t, and a bool must not be passed as an int.
template <typename... T>
Bytes Args(const T&... values)
{
    IPC::Writer writer;
    (writer.Write(values), ...);
    return writer.Data();
}

// Serves the request bytes as the client would, on the recording renderer: the reply's
// bytes after its id (empty for a message without reply), or the drop.
struct Outcome {
    // Empty when nothing dropped, which is how the tests tell success.
    std::string drop;
    Bytes reply;
};

// Each exchange has a socket pair of its own, so a reply left by one cannot be taken for that of
// the next.
template <typename Msg, typename Call>
Outcome Exchange(Call call, const Bytes& request)
{
    auto [host, module] = IPC::Socket::CreatePair();
    IPC::Channel hostChannel(std::move(host));
    IPC::Channel moduleChannel(std::move(module));
    IPC::Reader reader;
    reader.AppendData(request.data(), request.size());
    Outcome outcome;
    // Reading the arguments happens inside the guarded part too, so a drop from the reader is
    // caught as well as one from the call.
    outcome.drop = DropMessage([&] {
        IPC::HandleMsg<Msg>(hostChannel, std::move(reader), [&](auto&&... values) {
            call(ClientTest::RecordingRenderer(), std::forward<decltype(values)>(values)...);
        });
    });
    // Neither case leaves a reply in the socket, so receiving would find nothing to take.
    if (!Msg::kSynchronous || !outcome.drop.empty())
        return outcome;
    // The reply already waits in the socket when HandleMsg returns, so one thread can play both
    // ends.
    auto [id, reply] = moduleChannel.RecvMsg();
    EXPECT_EQ(id, IPC::kReplyId);
    // The size must be set first, because ReadData copies into memory that is already there.
    // Taking all bytes left makes surplus ones show in the comparison.
    outcome.reply.resize(reply.BytesLeft());
    reply.ReadData(outcome.reply.data(), outcome.reply.size());
    return outcome;
}

// The entity's fields, then a skeleton of `bones` bones in the wire form.
Bytes EntityBytes(uint32_t bones)
{
    // Put together by hand because WriteSkeleton caps the count: asked for 257 bones it would send
    // 256, and the refusal could not be tested.
    IPC::Writer writer;
    refEntity_t entity {};
    entity.reType = 1;
    writer.WriteData(&entity, kRefEntityFieldBytes);
    writer.Write(int32_t {1});
    writer.Write(bones);
    // Six floats of bounds and one of scale. With the type and the count before them they make the
    // 36 bytes that every skeleton has.
    writer.Write(std::array<float, 7> {});
    Bytes bone(sizeof(refBone_t));
    for (uint32_t i = 0; i < bones; ++i)
        writer.WriteData(bone.data(), bone.size());
    return writer.Data();
}

// The reset on both sides keeps installed answers, some of which count their own calls, from
// reaching another test.
struct CGameRendererCalls : testing::Test {
    void SetUp() override { ClientTest::ResetRecording(); }
    void TearDown() override { ClientTest::ResetRecording(); }
};

// Every minor: the arguments as sent reach the slot, the renderer's results come back in
// this order.
TEST_F(CGameRendererCalls, EachMinorReachesItsSlotAndRepliesItsResults)
{
    ClientTest::Answers& answers = ClientTest::GetAnswers();
    // This one number answers several slots, which is why 42 comes back for models, skins,
    // shaders, animations and bone indices alike.
    answers.handle = 42;
    answers.visible = true;
    answers.visibleFraction = 0.5f;
    answers.shaderName = "gfx/2d/bigchars";
    // Fills only the first of the two points asked for, so the expected reply shows the second one
    // as zeros.
    answers.markFragments = [](int, const float (*)[3], const float*, int, float* points, int, markFragment_t* fragments) {
        points[0] = points[1] = points[2] = 9;
        fragments[0] = {0, 1};
        return 1;
    };
    // Copies at most size - 1 characters and writes no terminator of its own after them; the last
    // byte is still zero from the caller's cleared buffer.
    answers.entityToken = [](char* buffer, int size) {
        std::strncpy(buffer, "worldspawn", size - 1);
        return true;
    };
    answers.lerpTag = [](orientation_t* tag) {
        tag->origin[0] = 1;
        tag->axis[2][2] = 1;
        return 4;
    };
    // The two bones get different values, so a swapped or missing bone changes the reply.
    answers.buildSkeleton = [](refSkeleton_t* skeleton) {
        skeleton->type = 1;
        skeleton->numBones = 2;
        skeleton->bounds[1][0] = 8;
        skeleton->scale = 1;
        skeleton->bones[0].parentIndex = -1;
        skeleton->bones[1].t.scale = 2;
        return 1;
    };
    answers.lightForPoint = [](float* ambient, float* directed, float* direction) {
        ambient[0] = 1;
        directed[1] = 2;
        direction[2] = 3;
        return 1;
    };
    answers.modelBounds = [](float* mins, float* maxs) {
        mins[0] = -1;
        maxs[2] = 3;
    };
    answers.textureSize = [](int* width, int* height) {
        *width = 64;
        *height = 32;
    };
    uint8_t visRows[8] = {};
    // The collision model is global, so it is copied here and put back at the end. The checks in
    // between are EXPECTs, which do not leave the test early and skip that.
    clipMap_t savedMap = cm;
    cm.visibility = visRows;
    cm.vised = true;
    // Two clusters of 4 bytes are the 8 bytes of visRows, and the 8 that SetWorldVisData is
    // expected to be given.
    cm.numClusters = 2;
    cm.clusterBytes = 4;

    orientation_t tag {};
    tag.origin[0] = 1;
    tag.axis[2][2] = 1;
    // The head of the wire form: type, count as 32 bits, bounds, scale. The 8 set in bounds[1][0]
    // is the fourth of the six floats.
    Bytes skeletonReply = Args(int32_t {1}, uint32_t {2}, std::array<float, 6> {0, 0, 0, 8, 0, 0}, 1.0f);
    {
        refBone_t bones[2] {};
        bones[0].parentIndex = -1;
        bones[1].t.scale = 2;
        const auto* raw = reinterpret_cast<const uint8_t*>(bones);
        // Just the two counted bones follow, as raw memory, not the whole array of the skeleton.
        skeletonReply.insert(skeletonReply.end(), raw, raw + sizeof(bones));
        // The renderer's return value comes after the skeleton, in the order of BuildSkeleton's
        // results.
        Bytes result = Args(int32_t {1});
        skeletonReply.insert(skeletonReply.end(), result.begin(), result.end());
    }
    const Vec3 p1 {1, 2, 3};
    const Vec3 p2 {4, 5, 6};

    // The exchange is stored as a function so that it runs inside the loop, after the recording
    // has been cleared for its row.
    struct Row {
        int minor;
        std::function<Outcome()> exchange;
        std::vector<std::string> calls;
        Bytes reply;
    };
    // A recorded call lists the slot's arguments in order. In the first row, 2 is the number of
    // points, 1 2 3 4 5 6 their coordinates, 0 0 -1 the projection, and 2 1 the maxima.
    const std::vector<Row> rows {
        {2, [&] { return Exchange<Msgs::MarkFragmentsMsg>(Calls::MarkFragments, Args(std::vector<Vec3> {p1, p2}, Vec3 {0, 0, -1}, int32_t {2}, int32_t {1})); },
            {"MarkFragments 2 1 2 3 4 5 6 0 0 -1 2 1"},
            Args(std::vector<Vec3> {{9, 9, 9}, {0, 0, 0}}, std::vector<markFragment_t> {{0, 1}})},
        {3, [&] { return Exchange<Msgs::MarkManyFragmentsMsg>(Calls::MarkManyFragments, Args(int32_t {2}, int32_t {1}, uint32_t {1}, std::vector<Vec3> {p1}, Vec3 {0, 0, -1})); },
            {"MarkFragments 1 1 2 3 0 0 -1 2 1"},
            Args(uint32_t {1}, std::vector<Vec3> {{9, 9, 9}}, std::vector<markFragment_t> {{0, 1}})},
        {9, [&] { return Exchange<Msgs::GetEntityTokenMsg>(Calls::GetEntityToken, Args(int32_t {16})); },
            {"GetEntityToken 16"}, Args(true, std::string("worldspawn"))},
        {29, [&] { return Exchange<Msgs::SetAltShaderTokensMsg>(Calls::SetAltShaderTokens, Args(std::string("a b"))); },
            {"SetAltShaderTokens a b"}, {}},
        {30, [&] { return Exchange<Msgs::ShaderNameMsg>(Calls::ShaderNameFromHandle, Args(int32_t {5})); },
            {"ShaderNameFromHandle 5"}, Args(std::string("gfx/2d/bigchars"))},
        {33, [&] { return Exchange<Msgs::InPVVSMsg>(Calls::InPVVS, Args(p1, p2)); }, {"inPVVS 1 2 3 4 5 6"}, Args(true)},
        {34, [&] { return Exchange<Msgs::LoadWorldMapMsg>(Calls::LoadWorldMap, Args(std::string("maps/arena.bsp"))); },
            {"SetWorldVisData 8", "LoadWorld maps/arena.bsp"}, {}},
        {35, [&] { return Exchange<Msgs::RegisterModelMsg>(Calls::RegisterModel, Args(std::string("models/box.md3"))); },
            {"RegisterModel models/box.md3"}, Args(int32_t {42})},
        {36, [&] { return Exchange<Msgs::RegisterSkinMsg>(Calls::RegisterSkin, Args(std::string("models/box.skin"))); },
            {"RegisterSkin models/box.skin"}, Args(int32_t {42})},
        {37, [&] { return Exchange<Msgs::RegisterShaderMsg>(Calls::RegisterShader, Args(std::string("white"), int32_t {3})); },
            {"RegisterShader white 3"}, Args(int32_t {42})},
        {54, [&] { return Exchange<Msgs::ModelBoundsMsg>(Calls::ModelBounds, Args(int32_t {7})); }, {"ModelBounds 7"},
            Args(Vec3 {-1, 0, 0}, Vec3 {0, 0, 3})},
        {55, [&] {
             // The tag name starts right after the last bone, so an entity read with the wrong
             // length would spoil the name and the index too.
             Bytes request = EntityBytes(2);
             Bytes rest = Args(std::string("tag_head"), int32_t {1});
             request.insert(request.end(), rest.begin(), rest.end());
             return Exchange<Msgs::LerpTagMsg>(Calls::LerpTag, request);
         },
            {"LerpTag 1 2 tag_head 1"}, Args(tag, int32_t {4})},
        {56, [&] { return Exchange<Msgs::RemapShaderMsg>(Calls::RemapShader, Args(std::string("a"), std::string("b"), std::string("0.5"))); },
            {"RemapShader a b 0.5"}, {}},
        {57, [&] { return Exchange<Msgs::InPVSMsg>(Calls::InPVS, Args(p1, p2)); }, {"inPVS 1 2 3 4 5 6"}, Args(true)},
        {58, [&] { return Exchange<Msgs::InPVSManyMsg>(Calls::InPVSMany, Args(p1, std::vector<Vec3> {p2, p1})); },
            {"inPVS 1 2 3 4 5 6", "inPVS 1 2 3 1 2 3"}, Args(uint32_t {2}, true, true)},
        {59, [&] { return Exchange<Msgs::LightForPointMsg>(Calls::LightForPoint, Args(p1)); }, {"LightForPoint 1 2 3"},
            Args(Vec3 {1, 0, 0}, Vec3 {0, 2, 0}, Vec3 {0, 0, 3}, int32_t {1})},
        {60, [&] { return Exchange<Msgs::RegisterAnimationMsg>(Calls::RegisterAnimation, Args(std::string("run.md5anim"))); },
            {"RegisterAnimation run.md5anim"}, Args(int32_t {42})},
        {61, [&] { return Exchange<Msgs::BuildSkeletonMsg>(Calls::BuildSkeleton, Args(int32_t {2}, int32_t {0}, int32_t {5}, 0.5f, true)); },
            {"BuildSkeleton 2 0 5 0.5 1"}, skeletonReply},
        {62, [&] { return Exchange<Msgs::BoneIndexMsg>(Calls::BoneIndex, Args(int32_t {3}, std::string("spine"))); },
            {"BoneIndex 3 spine"}, Args(int32_t {42})},
        {63, [&] { return Exchange<Msgs::AnimNumFramesMsg>(Calls::AnimNumFrames, Args(int32_t {2})); }, {"AnimNumFrames 2"},
            Args(int32_t {42})},
        {64, [&] { return Exchange<Msgs::AnimFrameRateMsg>(Calls::AnimFrameRate, Args(int32_t {2})); }, {"AnimFrameRate 2"},
            Args(int32_t {42})},
        {65, [&] { return Exchange<Msgs::RegisterVisTestMsg>(Calls::RegisterVisTest, Args()); }, {"RegisterVisTest"},
            Args(int32_t {42})},
        {67, [&] { return Exchange<Msgs::CheckVisibilityMsg>(Calls::CheckVisibility, Args(int32_t {3})); },
            {"CheckVisibility 3"}, Args(0.5f)},
        {70, [&] { return Exchange<Msgs::GetTextureSizeMsg>(Calls::GetTextureSize, Args(int32_t {5})); }, {"GetTextureSize 5"},
            Args(int32_t {64}, int32_t {32})},
        {71, [&] { return Exchange<Msgs::GenerateTextureMsg>(Calls::GenerateTexture, Args(std::vector<uint8_t> {7, 0, 0, 0, 0, 0, 0, 9}, int32_t {2}, int32_t {1})); },
            {"GenerateTexture 7 9 2 1"}, Args(int32_t {42})},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.minor);
        // Each row is compared with the full list of calls, so those of the row before must be
        // gone.
        ClientTest::Calls().clear();
        Outcome outcome = row.exchange();
        EXPECT_EQ(outcome.drop, "");
        EXPECT_EQ(ClientTest::Calls(), row.calls);
        EXPECT_EQ(outcome.reply, row.reply);
    }
    // Compares addresses: the renderer was given the model's own rows, not a copy.
    EXPECT_EQ(ClientTest::RecordedVisData(), visRows);
    cm = savedMap;
}

// What the renderer leaves unset is replied as 0, whatever the result held before.
TEST_F(CGameRendererCalls, OutParametersStartZero)
{
    // Called without the wire, because only then can the results hold something other than zero
    // beforehand. No answers are installed, so the recording renderer leaves the outputs alone.
    const refexport_t& re = ClientTest::RecordingRenderer();
    Vec3 mins {9, 9, 9};
    Vec3 maxs {9, 9, 9};
    Calls::ModelBounds(re, 1, mins, maxs);
    EXPECT_EQ(mins, Vec3 {});
    EXPECT_EQ(maxs, Vec3 {});

    orientation_t tag;
    // A pattern in every byte, so that a field left uncleared shows up.
    std::memset(&tag, 0x55, sizeof(tag));
    int32_t index = 0;
    Calls::LerpTag(re, refEntity_t {}, "tag", 0, tag, index);
    // Comparing the bytes as sent covers all fields of the tag at once.
    EXPECT_EQ(Args(tag), Bytes(sizeof(tag), 0));
    // The index is what the slot returned, here the recording renderer's reply when no answer is
    // set, and not a cleared value.
    EXPECT_EQ(index, -1);

    Vec3 ambient {9, 9, 9};
    Vec3 directed {9, 9, 9};
    Vec3 direction {9, 9, 9};
    int32_t hasGrid = 9;
    Calls::LightForPoint(re, Vec3 {}, ambient, directed, direction, hasGrid);
    EXPECT_EQ(ambient, Vec3 {});
    EXPECT_EQ(directed, Vec3 {});
    EXPECT_EQ(direction, Vec3 {});
    EXPECT_EQ(hasGrid, 0);

    refSkeleton_t skeleton;
    std::memset(&skeleton, 0x55, sizeof(skeleton));
    int32_t built = 9;
    Calls::BuildSkeleton(re, 1, 0, 1, 0, false, skeleton, built);
    // With no bones the wire form ends after the seven floats. A count left at the 0x55 pattern
    // would be capped and bring 256 bones along.
    EXPECT_EQ(Args(skeleton), Args(int32_t {0}, uint32_t {0}, std::array<float, 7> {}));
    EXPECT_EQ(built, 0);

    int32_t width = 9;
    int32_t height = 9;
    Calls::GetTextureSize(re, 1, width, height);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);
}

// Goes from a single request without hits to several sharing buffers, then to where the copied
// points end, and last to empty input.
TEST_F(CGameRendererCalls, DecalsWithNoHitsAndSharedBuffers)
{
    const refexport_t& re = ClientTest::RecordingRenderer();
    std::vector<Vec3> points;
    std::vector<markFragment_t> fragments;
    // No answer is installed, so no fragment is found, yet all ten points come back.
    Calls::MarkFragments(re, {{1, 2, 3}}, {0, 0, -1}, 10, 5, points, fragments);
    EXPECT_EQ(points, std::vector<Vec3>(10));
    EXPECT_TRUE(fragments.empty());

    // The second of three requests hits nothing.
    ClientTest::GetAnswers().markFragments
        = [call = 0](int, const float (*)[3], const float*, int, float* buffer, int, markFragment_t* out) mutable {
              // The lambda counts its calls, which follow the order of the requests.
              if (++call == 2)
                  return 0;
              // The call number goes into the first point, so a result shows which call filled it.
              buffer[0] = static_cast<float>(call);
              out[0] = {0, 1};
              return 1;
          };
    std::vector<CGameRender::MarkResult> results;
    std::vector<CGameRender::MarkRequest> requests(3, {{{1, 2, 3}}, {0, 0, -1}});
    Calls::MarkManyFragments(re, 4, 2, requests, results);
    ASSERT_EQ(results.size(), 3u);
    // The buffer holds 4 points, but the last fragment ends at 0 + 1, so one is copied.
    EXPECT_EQ(results[0].first, (std::vector<Vec3> {{1, 0, 0}}));
    // The shared buffer still holds the first request's point here; it must not turn up in the
    // second result.
    EXPECT_TRUE(results[1].first.empty());
    EXPECT_TRUE(results[1].second.empty());
    EXPECT_EQ(results[2].first, (std::vector<Vec3> {{3, 0, 0}}));
    EXPECT_EQ(results[2].second.size(), 1u);

    // Two fragments, the second from point 4 with 3 points: points 0 to 6.
    ClientTest::GetAnswers().markFragments = [](int, const float (*)[3], const float*, int, float* buffer, int,
                                                 markFragment_t* out) {
        // Each point's x is its own index, so the point at the cut can be recognised.
        for (int i = 0; i < 8; ++i)
            buffer[3 * i] = static_cast<float>(i);
        out[0] = {0, 4};
        out[1] = {4, 3};
        return 2;
    };
    Calls::MarkManyFragments(re, 8, 2, {requests[0]}, results);
    ASSERT_EQ(results.size(), 1u);
    // 4 + 3 = 7, so the eighth point, though written, is not sent.
    ASSERT_EQ(results[0].first.size(), 7u);
    EXPECT_EQ(results[0].first[6], (Vec3 {6, 0, 0}));
    EXPECT_EQ(results[0].second.size(), 2u);

    // A last fragment claiming points past the buffer gives no more than the buffer.
    ClientTest::GetAnswers().markFragments
        = [](int, const float (*)[3], const float*, int, float*, int, markFragment_t* out) {
              // 2 + 1000 is far past the 8 points of the buffer.
              out[0] = {2, 1000};
              return 1;
          };
    Calls::MarkManyFragments(re, 8, 2, {requests[0]}, results);
    EXPECT_EQ(results[0].first.size(), 8u);

    // Nothing to ask: no renderer call.
    ClientTest::Calls().clear();
    // The results still hold an entry from the call before, so this also shows that they are
    // emptied, as the single true in visible does below.
    Calls::MarkManyFragments(re, 8, 2, {}, results);
    EXPECT_TRUE(results.empty());
    std::vector<bool> visible {true};
    Calls::InPVSMany(re, {}, {}, visible);
    EXPECT_TRUE(visible.empty());
    EXPECT_TRUE(ClientTest::Calls().empty());
}

TEST_F(CGameRendererCalls, DecalMaximaAreCheckedAndCapped)
{
    const refexport_t& re = ClientTest::RecordingRenderer();
    std::vector<Vec3> points;
    std::vector<markFragment_t> fragments;
    std::vector<CGameRender::MarkResult> results;
    // Nothing is passed as points or projection, since the maxima are looked at first. The text
    // names the minor, which tells the two calls apart.
    EXPECT_EQ(DropMessage([&] { Calls::MarkFragments(re, {}, {}, -1, 5, points, fragments); }),
        "CGame QVM syscall minor 2: negative maximum of -1 points or 5 fragments");
    // The request list is empty, and the negative maximum still drops.
    EXPECT_EQ(DropMessage([&] { Calls::MarkManyFragments(re, 5, -1, {}, results); }),
        "CGame QVM syscall minor 3: negative maximum of 5 points or -1 fragments");
    EXPECT_TRUE(ClientTest::Calls().empty());

    // The recorded call ends in 4096 1024, so the caps reach the renderer and do not merely
    // shorten the reply.
    Calls::MarkFragments(re, {{1, 2, 3}}, {0, 0, -1}, 1 << 30, 1 << 30, points, fragments);
    EXPECT_EQ(ClientTest::Calls(), std::vector<std::string> {"MarkFragments 1 1 2 3 0 0 -1 4096 1024"});
    EXPECT_EQ(points.size(), 4096u);
}

// A renderer walking "{", "classname", "}" as the entity string does.
TEST_F(CGameRendererCalls, EntityTokens)
{
    // The lambda keeps its place between calls. After the third token it reports the end once and
    // starts over.
    ClientTest::GetAnswers().entityToken = [next = 0](char* buffer, int size) mutable {
        static const char* const kTokens[] = {"{", "classname", "}"};
        if (next == 3) {
            buffer[0] = '\0';
            next = 0;
            return false;
        }
        // With a size of 1 nothing is copied and only the terminator is written, but the token is
        // used up all the same.
        std::strncpy(buffer, kTokens[next++], size - 1);
        buffer[size - 1] = '\0';
        return true;
    };
    const refexport_t& re = ClientTest::RecordingRenderer();
    bool read = false;
    std::string token = "x";
    for (int size : {0, -5}) {
        EXPECT_EQ(DropMessage([&] { Calls::GetEntityToken(re, size, read, token); }), "Zk_strncpyz: destsize < 1");
    }
    // Both sizes dropped without using up a token, so the steps below start at the first one.
    EXPECT_TRUE(ClientTest::Calls().empty());

    struct Step {
        int size;
        bool read;
        std::string token;
    };
    // Size 1 uses up the opening brace and yields an empty text, 100000 is cut to 1024 and reads
    // classname, then come the closing brace, the end with false, and the opening brace again.
    for (const Step& step : std::vector<Step> {{1, true, ""}, {100000, true, "classname"}, {64, true, "}"},
             {64, false, ""}, {64, true, "{"}}) {
        Calls::GetEntityToken(re, step.size, read, token);
        EXPECT_EQ(read, step.read);
        EXPECT_EQ(token, step.token);
    }
    // The buffer is capped at the longest token.
    EXPECT_EQ(ClientTest::Calls()[1], "GetEntityToken 1024");

    // The name ends at its first zero byte; what stands after it is not replied.
    ClientTest::GetAnswers().shaderName = "abc\0def";
    std::string name;
    Calls::ShaderNameFromHandle(re, 1, name);
    EXPECT_EQ(name, "abc");
}

// Sent as whole messages because the refusals come from different places: the reader, the call
// itself and the check for leftover bytes.
TEST_F(CGameRendererCalls, RefusedArgumentsDropBeforeTheRenderer)
{
    struct Row {
        std::function<Outcome()> exchange;
        std::string drop;
    };
    // For 0 × 5 and -1 × -1 the product matches the bytes sent, 0 and 4, so only the test for
    // positive sizes refuses them. The last row adds a stray byte after the model's name.
    const std::vector<Row> rows {
        {[] {
             // One bone more than the limit of 256. All 257 are in the message, so the count is
             // what is refused and not a short message.
             Bytes request = EntityBytes(257);
             Bytes rest = Args(std::string("tag"), int32_t {0});
             request.insert(request.end(), rest.begin(), rest.end());
             return Exchange<Msgs::LerpTagMsg>(Calls::LerpTag, request);
         },
            "IPC: Too many bones for refSkeleton_t: 257"},
        {[] { return Exchange<Msgs::GenerateTextureMsg>(Calls::GenerateTexture, Args(Bytes(8), int32_t {2}, int32_t {2})); },
            "CGame QVM syscall minor 71: 2 × 2 pixels do not match the 8 bytes sent"},
        {[] { return Exchange<Msgs::GenerateTextureMsg>(Calls::GenerateTexture, Args(Bytes(0), int32_t {0}, int32_t {5})); },
            "CGame QVM syscall minor 71: 0 × 5 pixels do not match the 0 bytes sent"},
        {[] { return Exchange<Msgs::GenerateTextureMsg>(Calls::GenerateTexture, Args(Bytes(4), int32_t {-1}, int32_t {-1})); },
            "CGame QVM syscall minor 71: -1 × -1 pixels do not match the 4 bytes sent"},
        {[] {
             // 2^30 × 2^30 × 4 is 2^62, which fits in 64 bits; in 32 bits it would wrap to 0.
             return Exchange<Msgs::GenerateTextureMsg>(
                 Calls::GenerateTexture, Args(Bytes(4), int32_t {0x40000000}, int32_t {0x40000000}));
         },
            "CGame QVM syscall minor 71: 1073741824 × 1073741824 pixels do not match the 4 bytes sent"},
        {[] { return Exchange<Msgs::RegisterModelMsg>(Calls::RegisterModel, Args(std::string("m"), uint8_t {0})); },
            "Reader: Unread bytes at end of message"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.drop);
        ClientTest::Calls().clear();
        EXPECT_EQ(row.exchange().drop, row.drop);
        // Even the row with the stray byte must leave no call, so the end of the message is
        // checked before the renderer is reached.
        EXPECT_TRUE(ClientTest::Calls().empty());
    }
}

} // namespace
