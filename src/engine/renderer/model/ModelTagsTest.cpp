/*
 * Checks tag lookup and blending on a player model from a package against the bytes of the same
 * file. SetUp loads the package, keeps the raw file, registers the model and finds the index of
 * tag_head; the tests then compare what the renderer returns with tags decoded independently by
 * Tag.
 */
#include "engine/renderer/model/ModelTags.h"

#include <cmath>
#include <cstring>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/filesystem/PakPath.h"
#include "engine/renderer/model/MDVModel.h"
#include "engine/renderer/model/Model.h"
#include "engine/renderer/model/ModelRegistration.h"
#include "engine/renderer/model/Orientation.h"
#include "engine/renderer/records/RefEntity.h"
#include "engine/renderer/testing/ModelFixture.h"
#include "engine/renderer/testing/OpenArenaScripts.h"

namespace {

using testing::ElementsAre;

// A tag of the file itself: origin then the three axes, at frame f and index k.
struct FileTag {
    // 0 to 2 hold the origin, 3 to 5, 6 to 8 and 9 to 11 the axes.
    float values[12];
};

class ModelTags : public Renderer::Test::ModelFixture {
protected:
    void SetUp() override
    {
        ModelFixture::SetUp();
        // Has to come before the registration, which would otherwise not read from the package
        // loaded below.
        R_SetModelFileReader(nullptr);
        FS::PakPath::ClearPaks();
        FS::PakPath::LoadPak(
            FS::Test::ZipPak(Renderer::Test::kPak085, "pak", ""), std::nullopt, "", FS::PakPath::Dependencies::Skip);
        m_file = FS::PakPath::ReadFile("models/players/smarine/upper.md3");
        m_handle = RE_RegisterModel("models/players/smarine/upper.md3");
        ASSERT_NE(m_handle, 0);
        m_mdv = R_GetModelByHandle(m_handle)->mdv[0];
        // Stops at the tag's index, or at numTags when the tag is absent, which the assertion
        // below catches.
        for (m_head = 0; m_head < m_mdv->numTags && std::strcmp(m_mdv->tagNames[m_head].name, "tag_head"); ++m_head) { }
        ASSERT_LT(m_head, m_mdv->numTags);
    }
    void TearDown() override
    {
        FS::PakPath::ClearPaks();
        ModelFixture::TearDown();
    }

    FileTag Tag(int frame, int index) const
    {
        int32_t numTags = 0, ofsTags = 0;
        std::memcpy(&numTags, m_file.data() + 80, 4);
        std::memcpy(&ofsTags, m_file.data() + 96, 4);
        FileTag tag;
        // A tag record in the file takes 112 bytes, a 64-byte name and 12 floats of 4 bytes, so
        // the floats start 64 bytes into it.
        std::memcpy(tag.values, m_file.data() + ofsTags + 112 * (frame * numTags + index) + 64, sizeof tag.values);
        return tag;
    }

    refEntity_t Entity(int frame, int oldFrame, float backLerp) const
    {
        refEntity_t entity {};
        entity.modelHandle = m_handle;
        entity.frame = frame;
        entity.oldFrame = oldFrame;
        entity.backLerp = backLerp;
        return entity;
    }

    std::string m_file;
    int m_handle = 0;
    const mdvModel_t* m_mdv = nullptr;
    int m_head = 0;
};

// Repeats the blend on the file's values. Origins are compared as blended, but axes are first
// divided by their length, taken in double precision; the small tolerance covers the rounding in
// the renderer's own normalising.
void ExpectNormalisedLerp(const orientation_t& tag, const FileTag& from, const FileTag& to, float backLerp)
{
    float lerped[12];
    for (int i = 0; i < 12; ++i)
        lerped[i] = from.values[i] * backLerp + to.values[i] * (1 - backLerp);
    for (int i = 0; i < 3; ++i)
        EXPECT_FLOAT_EQ(tag.origin[i], lerped[i]) << i;
    for (int k = 0; k < 3; ++k) {
        const float* axis = lerped + 3 + 3 * k;
        const double length = std::sqrt(double(axis[0]) * axis[0] + double(axis[1]) * axis[1] + double(axis[2]) * axis[2]);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(tag.axis[k][i], axis[i] / length, 1e-6) << k << i;
    }
}

TEST_F(ModelTags, FramesOutsideTheModelAreClampedAndTheTagsLerped)
{
    ASSERT_EQ(m_mdv->numFrames, 205);
    const struct {
        int frame, oldFrame;
        float backLerp;
        int fileFrame, fileOldFrame;
    } cases[] = { { 1000, -5, 0.25f, 204, 0 }, { -1, 300, 1.0f, 0, 204 }, { 17, 3, 0.0f, 17, 3 }, { 40, 41, 0.5f, 40, 41 } };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.frame);
        orientation_t tag;
        const refEntity_t entity = Entity(row.frame, row.oldFrame, row.backLerp);
        EXPECT_EQ(R_LerpTag(&tag, &entity, "tag_head", 0), m_head);
        ExpectNormalisedLerp(tag, Tag(row.fileOldFrame, m_head), Tag(row.fileFrame, m_head), row.backLerp);
    }
}

TEST_F(ModelTags, AnUnknownTagGivesTheIdentityAtTheOrigin)
{
    for (const char* name : { "tag_nothing", "TAG_HEAD", "" }) {
        SCOPED_TRACE(name);
        orientation_t tag;
        // Fills the output with junk, so the identity found afterwards must have been written by
        // the failed lookup.
        std::memset(&tag, 0x7f, sizeof tag);
        const refEntity_t entity = Entity(3, 2, 0.5f);
        EXPECT_EQ(R_LerpTag(&tag, &entity, name, 0), -1);
        EXPECT_THAT(tag.origin, ElementsAre(0, 0, 0));
        EXPECT_THAT(tag.axis[0], ElementsAre(1, 0, 0));
        EXPECT_THAT(tag.axis[1], ElementsAre(0, 1, 0));
        EXPECT_THAT(tag.axis[2], ElementsAre(0, 0, 1));
    }
}

TEST_F(ModelTags, TheSearchStartsAtTheStartIndex)
{
    const struct {
        const char* name;
        int startIndex;
        int found;
    } cases[] = {
        { "tag_head", 0, m_head },
        { "tag_head", m_head, m_head },
        { "tag_head", m_head + 1, -1 },
        { "tag_head", m_mdv->numTags + 1, -1 },
        // The start comes from the game module: a negative one finds nothing.
        { "tag_head", -1, -1 },
        { "Tag_Head", 0, -1 },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.startIndex);
        // A non-null marker that is never dereferenced; it shows that a failed lookup resets the
        // pointer.
        const mdvTag_t* tag = reinterpret_cast<const mdvTag_t*>(1);
        EXPECT_EQ(R_GetTag(*m_mdv, 7, row.name, row.startIndex, tag), row.found);
        if (row.found < 0) {
            EXPECT_EQ(tag, nullptr);
            continue;
        }
        EXPECT_EQ(tag, &m_mdv->tags[7 * m_mdv->numTags + row.found]);
        const FileTag file = Tag(7, row.found);
        // Compares bit for bit, which relies on mdvTag_t beginning with the origin and axes in the
        // file's order.
        EXPECT_EQ(std::memcmp(tag, file.values, sizeof file.values), 0);
    }
}

// Handle 0 is the default model and 99 lies outside the table, so it resolves to the same one.
// Unlike an unknown tag on a vertex-animated model, this miss writes nothing, and the 9 survives.
TEST_F(ModelTags, OtherKindsOfModelHaveNoTags)
{
    orientation_t tag {};
    tag.origin[0] = 9;
    refEntity_t entity = Entity(0, 0, 0);
    for (int handle : { 0, 99 }) {
        entity.modelHandle = handle;
        EXPECT_EQ(R_LerpTag(&tag, &entity, "tag_head", 0), -1);
        EXPECT_EQ(tag.origin[0], 9);
    }
}

} // namespace
