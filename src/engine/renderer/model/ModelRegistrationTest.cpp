/*
 * Exercises model registration from the name check to the filled level-of-detail slots, mostly on
 * small MD3 files held in memory. The fixture's file map supplies contents by path and its read
 * list records what was asked for, so a test can check the order of the search as well as its
 * result. Handles are predictable because the table starts with just the default model in entry 0:
 * the first name accepted gets handle 1. The last test uses package files instead and compares the
 * loaded records with the file headers.
 */
#include "engine/renderer/model/ModelRegistration.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/core/testing/CaptureTarget.h"
#include "engine/renderer/model/MDVModel.h"
#include "engine/renderer/model/Model.h"
#include "engine/renderer/model/ModelQueries.h"
#include "engine/renderer/testing/ModelFixture.h"
#include "engine/renderer/testing/OpenArenaScripts.h"

namespace {

using Renderer::Test::BuildMD3;
using Renderer::Test::ModelFiles;
using Renderer::Test::PatchMD3;
using testing::ElementsAre;
using testing::HasSubstr;

// Adds a minimal valid MD3 file and a registration call that can hand back the log. The file is
// built once and shared, so tests that need a damaged one patch a copy.
class ModelRegistration : public Renderer::Test::ModelFixture {
protected:
    static const std::string& Small()
    {
        static const std::string file = BuildMD3({ "verts=3", "triangles=1" });
        return file;
    }
    static int Register(const char* name, std::string* log = nullptr)
    {
        // Captures what is logged during this one registration; the text has to be fetched before
        // the capture goes out of scope.
        CaptureTarget capture;
        const int handle = RE_RegisterModel(name);
        if (log)
            *log = capture.Text();
        return handle;
    }
};

// An unusable name must be turned away before a file is read or a table entry is made, which is
// why the table still counts one model after each row.
TEST_F(ModelRegistration, BadNamesAreRefusedWithTheirNotice)
{
    // 7 characters of "models/" and 57 of filler make 64, the shortest length that is refused.
    const std::string longName = "models/" + std::string(57, 'x');
    ASSERT_EQ(longName.size(), 64u);
    const struct {
        const char* name;
        const char* notice;
    } cases[] = { { nullptr, "RE_RegisterModel: NULL name" }, { "", "RE_RegisterModel: NULL name" },
        { longName.c_str(), "Model name exceeds MAX_QPATH" } };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.notice);
        std::string log;
        EXPECT_EQ(Register(row.name, &log), 0);
        EXPECT_THAT(log, HasSubstr(row.notice));
        EXPECT_TRUE(ModelFiles().reads.empty());
        EXPECT_EQ(R_ModelTable().numModels, 1);
    }
    // 7 + 52 + 4 = 63 characters, the longest name accepted. It gets handle 1, which also shows
    // that the refused names used up no entry.
    const std::string longest = "models/" + std::string(52, 'x') + ".md3";
    ModelFiles().files[longest] = Small();
    EXPECT_EQ(Register(longest.c_str()), 1);
}

TEST_F(ModelRegistration, ANameLoadsOnceAndAFailedNameNeverAgain)
{
    ModelFiles().files["models/b.md3"] = Small();
    const int handle = Register("models/b.md3");
    ASSERT_EQ(handle, 1);
    const model_t& model = *R_GetModelByHandle(handle);
    EXPECT_EQ(model.type, MOD_MDV);
    EXPECT_EQ(model.numLods, 1);
    EXPECT_NE(model.mdv[0], nullptr);
    EXPECT_EQ(model.mdv[1], nullptr);
    // The count already includes the attempts at the absent levels _3, _2 and _1, so an equal
    // count afterwards means that the second call searched for nothing.
    const size_t reads = ModelFiles().reads.size();
    EXPECT_EQ(Register("models/b.md3"), handle);
    EXPECT_EQ(ModelFiles().reads.size(), reads);

    // Names are compared as written: another case is another file.
    EXPECT_EQ(Register("models/B.md3"), 0);
    EXPECT_GT(ModelFiles().reads.size(), reads);
    const size_t failedReads = ModelFiles().reads.size();
    // The file exists from here on, yet the answer stays 0: the bad entry left by the failed
    // attempt is found by name before a read is tried.
    ModelFiles().files["models/B.md3"] = Small();
    EXPECT_EQ(Register("models/B.md3"), 0);
    EXPECT_EQ(ModelFiles().reads.size(), failedReads);
    // The default model, b.md3 and the failed B.md3: a failure keeps its entry, and that entry is
    // what remembers it.
    EXPECT_EQ(R_ModelTable().numModels, 3);
    EXPECT_EQ(R_GetModelByHandle(2)->type, MOD_BAD);
}

TEST_F(ModelRegistration, TheTableHoldsAThousandAndTwentyFourModels)
{
    ModelFiles().files["models/last.md3"] = Small();
    // Fills the table up to one free entry. Allocating directly skips the name lookup, so the
    // repeated filler name still makes a new entry each time.
    while (R_ModelTable().numModels < kMaxModels - 1)
        (void)R_AllocModel("*filler");
    EXPECT_EQ(Register("models/last.md3"), kMaxModels - 1);
    std::string log;
    EXPECT_EQ(Register("models/more.md3", &log), 0);
    EXPECT_THAT(log, HasSubstr("RE_RegisterModel: R_AllocModel() failed for 'models/more.md3'"));
    EXPECT_EQ(R_ModelTable().numModels, kMaxModels);
    // A full table still answers for names it holds, because the lookup by name comes before the
    // check for room.
    EXPECT_EQ(Register("models/last.md3"), kMaxModels - 1);
}

TEST_F(ModelRegistration, HandlesOutsideTheTableGiveTheDefaultModel)
{
    ModelFiles().files["models/b.md3"] = Small();
    ASSERT_EQ(Register("models/b.md3"), 1);
    // With the default model and one registered model in the table, the valid handles are 0 and 1,
    // so -1 and 2 lie just outside on either side.
    for (int handle : { -1, 2 }) {
        SCOPED_TRACE(handle);
        CaptureTarget capture;
        EXPECT_EQ(R_GetModelByHandle(handle), R_ModelTable().models[0]);
        EXPECT_THAT(capture.Text(), HasSubstr("R_GetModelByHandle: index=" + std::to_string(handle) + " out of range"));
        // Starting from 5 shows that the zeros are written by the call and were not there before.
        vec3_t mins = { 5, 5, 5 }, maxs = { 5, 5, 5 };
        R_ModelBounds(handle, mins, maxs);
        EXPECT_THAT(mins, ElementsAre(0, 0, 0));
        EXPECT_THAT(maxs, ElementsAre(0, 0, 0));
    }
    vec3_t mins, maxs;
    R_ModelBounds(1, mins, maxs);
    EXPECT_THAT(mins, ElementsAre(-1, -1, -1));
    EXPECT_THAT(maxs, ElementsAre(1, 1, 1));
    // A vertex-animated model has no bones, so the answer is -1 whatever the name.
    EXPECT_EQ(R_BoneIndex(1, "tag_a"), -1);
}

// No file exists here, so each search runs through its whole list: a missing level is skipped and
// does not end it. Names with .iqm or .md5mesh are first read as they stand, then searched as MD3.
// For level 0 the last character of the name turns into 3, so "models/box" ends with a read of
// "models/bo3".
TEST_F(ModelRegistration, TheSearchTriesTheLevelsFromTheLeastDetailed)
{
    const struct {
        const char* name;
        std::vector<std::string> reads;
    } cases[] = {
        { "models/a.iqm", { "models/a.iqm", "models/a_3.md3", "models/a_2.md3", "models/a_1.md3", "models/a.iq3" } },
        { "models/a.md5mesh", { "models/a.md5mesh", "models/a_3.md3", "models/a_2.md3", "models/a_1.md3", "models/a.md5mes3" } },
        { "models/box", { "models/box_3.md3", "models/box_2.md3", "models/box_1.md3", "models/bo3" } },
        { "models/c.md3", { "models/c_3.md3", "models/c_2.md3", "models/c_1.md3", "models/c.md3" } },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // Emptied for each row, so that the list compared below holds the reads of this name
        // alone.
        ModelFiles().reads.clear();
        EXPECT_EQ(Register(row.name), 0);
        EXPECT_EQ(ModelFiles().reads, row.reads);
    }
}

// A skeletal file name is only a first guess: when the contents match neither skeletal format, the
// registration falls back to the MD3 levels, and the plain level is found under the name whose
// last character is 3.
TEST_F(ModelRegistration, SkeletalNamesOfOtherContentsGoOnToTheMD3Search)
{
    ModelFiles().files["models/x.md5mesh"] = "neither format";
    ModelFiles().files["models/x.md5mes3"] = Small();
    // 14 characters, one short of the 15-character IQM magic, so the length check rejects it
    // before the comparison.
    ModelFiles().files["models/y.iqm"] = "INTERQUAKEMODE";
    ModelFiles().files["models/y.iq3"] = Small();
    for (const char* name : { "models/x.md5mesh", "models/y.iqm" }) {
        SCOPED_TRACE(name);
        const int handle = Register(name);
        ASSERT_NE(handle, 0);
        EXPECT_EQ(R_GetModelByHandle(handle)->type, MOD_MDV);
    }
}

// A file that exists without the MD3 magic is treated differently from a missing one: it fails the
// whole registration, even though a good plain file is waiting.
TEST_F(ModelRegistration, ACandidateWithoutTheMagicEndsTheRegistration)
{
    ModelFiles().files["models/m_2.md3"] = "IDP2" + Small().substr(4);
    ModelFiles().files["models/m.md3"] = Small();
    std::string log;
    EXPECT_EQ(Register("models/m.md3", &log), 0);
    EXPECT_THAT(log, HasSubstr("RE_RegisterModel: unknown fileid for models/m.md3"));
    EXPECT_EQ(R_GetModelByHandle(1)->type, MOD_BAD);
    // Level 3 is missing and skipped, level 2 has the wrong magic, and the search stops there
    // without reading _1 or the plain file.
    EXPECT_EQ(ModelFiles().reads.back(), "models/m_2.md3");
}

// Covers gaps and load failures in the levels. The search runs from 3 down to 0 and adds one to
// numLods for each level loaded; a failure at level n, above 0 and after a success, adds n and
// ends the search. Slots below numLods that did not load then borrow the nearest loaded level.
// Take "_2 fails after _3": 1 + 2 = 3 levels, and slots 0, 1 and 2 all point at the record of
// level 3.
TEST_F(ModelRegistration, EverySlotThatTheEntityCodeReadsHoldsALoadedLevel)
{
    // The magic stays intact, so this file passes the magic check and fails later, inside the MD3
    // loader.
    const std::string broken = PatchMD3(Small(), { "version=16" });
    const struct {
        const char* name;
        std::vector<std::pair<const char*, const std::string*>> files; // suffix, contents
        bool registers;
        int numLods;
        std::vector<int> slotSources; // for each slot 0 … 3, the level whose record it holds, -1 for none
    } cases[] = {
        { "all three", { { "", &Small() }, { "_1", &Small() }, { "_2", &Small() } }, true, 3, { 0, 1, 2, -1 } },
        { "no plain file", { { "_1", &Small() }, { "_2", &Small() } }, true, 2, { 1, 1, 2, -1 } },
        { "_2 fails after _3", { { "_3", &Small() }, { "_2", &broken }, { "", &Small() } }, true, 3, { 3, 3, 3, 3 } },
        { "_1 fails after _2", { { "_2", &Small() }, { "_1", &broken }, { "", &Small() } }, true, 2, { 2, 2, 2, -1 } },
        { "the plain file fails", { { "_1", &Small() }, { "", &broken } }, false, 0, {} },
        { "only a failing _2", { { "_2", &broken }, { "", &Small() } }, false, 0, {} },
    };
    int n = 0;
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // A fresh base name for each row keeps the files and table entries of earlier rows out of
        // this search.
        const std::string base = "models/lod" + std::to_string(n++);
        std::vector<const mdvModel_t*> loaded(MD3_MAX_LODS, nullptr);
        for (const auto& [suffix, contents] : row.files)
            ModelFiles().files[base + suffix + ".md3"] = *contents;
        const int handle = Register((base + ".md3").c_str());
        ASSERT_EQ(handle != 0, row.registers);
        if (!row.registers)
            continue;
        const model_t& model = *R_GetModelByHandle(handle);
        EXPECT_EQ(model.numLods, row.numLods);
        for (int slot = 0; slot < MD3_MAX_LODS; ++slot) {
            const int source = row.slotSources[size_t(slot)];
            if (source < 0) {
                EXPECT_EQ(model.mdv[slot], nullptr) << slot;
                continue;
            }
            ASSERT_NE(model.mdv[slot], nullptr) << slot;
            // Compares pointers: a borrowed slot shares the record of its source and is not a copy
            // of it.
            EXPECT_EQ(model.mdv[slot], model.mdv[source]) << slot;
            EXPECT_EQ(model.mdv[slot]->numSurfaces, 1) << slot;
        }
    }
}

// The levels of detail of real player models, their sizes taken from each file's header.
TEST_F(ModelRegistration, RealPlayerModelsLoadEveryLevelOfDetail)
{
    // Puts the package reader back in place of the in-memory files, so registration sees the
    // packages loaded next.
    R_SetModelFileReader(nullptr);
    Renderer::Test::LoadOpenArenaPackages();
    for (const char* name : { "models/players/gargoyle/head.md3", "models/players/angelyss/lower.md3" }) {
        SCOPED_TRACE(name);
        const int handle = RE_RegisterModel(name);
        ASSERT_NE(handle, 0);
        const model_t& model = *R_GetModelByHandle(handle);
        EXPECT_EQ(model.numLods, 3);
        int dataSize = 0;
        // Cuts the four characters of ".md3" so that the _1 and _2 suffixes can go in before the
        // extension.
        const std::string base = std::string(name).substr(0, std::string(name).size() - 4);
        for (int lod = 0; lod < 3; ++lod) {
            const std::string file = FS::PakPath::ReadFile(lod ? base + "_" + std::to_string(lod) + ".md3" : name);
            int32_t ofsEnd = 0, numFrames = 0;
            // In the MD3 header the end offset, which is the file's size, lies at byte 104 and the
            // frame count at byte 76. The end offsets of the three levels must add up to the
            // model's dataSize.
            std::memcpy(&ofsEnd, file.data() + 104, 4);
            std::memcpy(&numFrames, file.data() + 76, 4);
            dataSize += ofsEnd;
            ASSERT_NE(model.mdv[lod], nullptr) << lod;
            EXPECT_EQ(model.mdv[lod]->numFrames, numFrames) << lod;
            // Each level must have a record of its own, since a borrowed slot would share a
            // pointer with another.
            for (int other = 0; other < lod; ++other)
                EXPECT_NE(model.mdv[lod], model.mdv[other]);
        }
        EXPECT_EQ(model.mdv[3], nullptr);
        EXPECT_EQ(model.dataSize, dataSize);
    }
    // Handle 2 is the second name of the loop, lower.md3.
    EXPECT_EQ(R_GetModelByHandle(2)->mdv[0]->numFrames, 217);
    FS::PakPath::ClearPaks();
}

} // namespace
