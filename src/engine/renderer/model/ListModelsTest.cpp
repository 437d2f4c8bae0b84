/*
 * Runs the listModels command on prepared model tables and compares its printed text, first
 * exactly for small built models and then by pattern for real player models. List passes the
 * arguments in through the global argument list and captures the output. The expected sizes are
 * worked out separately from the file data or from the registered models.
 */
#include "engine/renderer/model/ListModels.h"

#include <cstring>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/core/cmd/CmdLegacy.h"
#include "engine/core/string/Format.h"
#include "engine/core/testing/CaptureTarget.h"
#include "engine/filesystem/PakPath.h"
#include "engine/renderer/model/Model.h"
#include "engine/renderer/model/ModelRegistration.h"
#include "engine/renderer/testing/LogLines.h"
#include "engine/renderer/testing/ModelFixture.h"
#include "engine/renderer/testing/OpenArenaScripts.h"

namespace {

using Renderer::Test::BuildMD3;
using Renderer::Test::ModelFiles;
using Renderer::Test::Occurrences;
using testing::HasSubstr;

class ListModels : public Renderer::Test::ModelFixture {
protected:
    void TearDown() override
    {
        // The arguments and the loaded packages are global and would otherwise carry over into the
        // next test.
        Cmd::legacyArgs.clear();
        FS::PakPath::ClearPaks();
        ModelFixture::TearDown();
    }
    static std::string List(std::vector<std::string> args)
    {
        Cmd::legacyArgs = std::move(args);
        // The capture has to exist before the command runs, as it collects what is printed from
        // then on.
        CaptureTarget capture;
        R_ListModelsCmd();
        return Renderer::Test::WithoutDebugLines(capture.Text());
    }
};

TEST_F(ListModels, AfterTheStartNothingIsListed)
{
    EXPECT_EQ(List({ "listModels" }), " 0.00 MB total model memory\n 0 total models\n");
}

TEST_F(ListModels, EachDistinctLevelIsListedAndFramesAddItsSurfaces)
{
    // Two levels of two frames, one plain model of one frame, and a name that failed.
    const std::string animated = BuildMD3({ "frames=2", "verts=4", "triangles=2", "tags=tag_a,tag_b", "surface=Body_1" });
    const std::string still = BuildMD3({ "verts=3", "triangles=1", "tags=tag_c" });
    ModelFiles().files["models/anim.md3"] = animated;
    // This is level 2 of the same model; no file is given for level 1.
    ModelFiles().files["models/anim_2.md3"] = animated;
    ModelFiles().files["models/still.md3"] = still;
    ASSERT_EQ(RE_RegisterModel("models/anim.md3"), 1);
    ASSERT_EQ(RE_RegisterModel("models/still.md3"), 2);
    // The failed name answers 0 yet keeps a table entry, so it appears in the listing with size
    // 0.00.
    ASSERT_EQ(RE_RegisterModel("models/none.md3"), 0);
    (void)R_AllocModel("*1");

    int32_t animatedEnd = 0, stillEnd = 0;
    // The MD3 header holds the offset of the file's end at byte 104, which equals the file's size.
    std::memcpy(&animatedEnd, animated.data() + 104, 4);
    std::memcpy(&stillEnd, still.data() + 104, 4);
    // The animated model counts twice, for its two loaded levels; the copied level adds nothing.
    const int total = 2 * animatedEnd + stillEnd;
    const auto megabytes
        = [](int size) { return Str::Format("%d.%02d MB", size / 1048576, int(int64_t(size % 1048576) * 100 / 1048576)); };
    const std::string animatedSize = megabytes(2 * animatedEnd);
    const std::string stillSize = megabytes(stillEnd);
    const std::string tags = "\t\tnumTags = 2\n\t\t\ttagName = 'tag_a'\n\t\t\ttagName = 'tag_b'\n";
    // The surface was written as "Body_1" but is listed as 'body', since loading lowers the case
    // and drops the suffix.
    const std::string frames = "\tnumSurfaces = 1\n\tnumFrames = 2\n\t\tmesh = 'body'\n\t\t\tnumVertexes = 4\n"
                               "\t\t\tnumTriangles = 2\n";
    // The five are two levels of the animated model, one of the still one, the failed name and
    // "*1".
    const std::string tail = stillSize + " 'models/still.md3' LOD = 0\n\t\tnumTags = 1\n\t\t\ttagName = 'tag_c'\n"
        + "0.00 MB 'models/none.md3'\n0.00 MB '*1'\n " + megabytes(total) + " total model memory\n 5 total models\n";

    // Slot 1 holds a copy of slot 0's record and is not listed again.
    EXPECT_EQ(List({ "listModels" }),
        animatedSize + " 'models/anim.md3' LOD = 0\n" + tags + animatedSize + " 'models/anim.md3' LOD = 2\n" + tags + tail);
    EXPECT_EQ(List({ "listModels", "frames" }),
        animatedSize + " 'models/anim.md3' LOD = 0\n" + frames + tags + animatedSize + " 'models/anim.md3' LOD = 2\n"
            + frames + tags + tail);
    // The argument is compared with case, so "Frames" gives the plain listing.
    EXPECT_EQ(List({ "listModels", "Frames" }), List({ "listModels" }));
}

TEST_F(ListModels, RealPlayerModelsAreListedByLevel)
{
    // Takes out the in-memory reader, so the models come from the packages loaded next.
    R_SetModelFileReader(nullptr);
    Renderer::Test::LoadOpenArenaPackages();
    ASSERT_NE(RE_RegisterModel("models/players/gargoyle/head.md3"), 0);
    ASSERT_NE(RE_RegisterModel("models/players/angelyss/lower.md3"), 0);
    const std::string listing = List({ "listModels", "frames" });
    for (const char* name : { "gargoyle/head", "angelyss/lower" })
        for (int lod = 0; lod < 3; ++lod)
            EXPECT_THAT(listing, HasSubstr(Str::Format(" MB 'models/players/%s.md3' LOD = %i\n", name, lod)));
    // Two models with three distinct levels each, which is also why the total below says 6 models.
    EXPECT_EQ(Occurrences(listing, "LOD = "), 6);
    EXPECT_EQ(Occurrences(listing, "\tnumFrames = 217\n"), 3);
    // The two registrations took handles 1 and 2, and each size counts once although three lines
    // show it.
    const int total = R_GetModelByHandle(1)->dataSize + R_GetModelByHandle(2)->dataSize;
    EXPECT_THAT(listing,
        HasSubstr(Str::Format(" %d.%02d MB total model memory\n 6 total models\n", total / 1048576,
            int(int64_t(total % 1048576) * 100 / 1048576))));
}

} // namespace
