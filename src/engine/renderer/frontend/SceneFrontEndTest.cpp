// The scene's entities and views queued into the frame's command list, read back as the back
// end executes them, on a started renderer under the test command's display.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/string/Format.h"
#include "engine/core/testing/DropMessage.h"
#include "engine/renderer/frame/RenderCommands.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/records/detail/RenderCommandKind.h"
#include "engine/renderer/records/RefDef.h"
#include "engine/renderer/records/RefEntity.h"
#include "engine/renderer/testing/NullBackEnd.h"
#include "engine/renderer/testing/StartedRenderer.h"
#include "engine/renderer/world/BspWorld.h"
#include "engine/renderer/world/WorldState.h"
#include "engine/sys/GLimp.h"

namespace {

using Renderer::detail::RenderCommandKind;
using Sys::detail::DropMessage;

// What the back end ran: "clear", "view <id> entities <n> origin <x> <y> <z> viewport <x> <y>
// <w> <h>", "postprocess"; other commands are left out.
std::vector<std::string> executed;

void Record(RenderCommandKind kind, const RenderCommand& command)
{
    if (kind == RenderCommandKind::ClearBuffer)
        executed.push_back("clear");
    else if (kind == RenderCommandKind::RenderPostProcess)
        executed.push_back("postprocess");
    else if (kind == RenderCommandKind::DrawView) {
        const auto& view = static_cast<const DrawViewCommand&>(command);
        std::string text = Str::Format("view %d entities %d", view.viewID, view.refdef.numEntities);
        for (int i = 0; i < view.refdef.numEntities; ++i)
            text += Str::Format(" %d", view.refdef.entities[i].e.frame);
        executed.push_back(text
            + Str::Format(" origin %g %g %g viewport %d %d %d %d", view.refdef.viewOrigin[0], view.refdef.viewOrigin[1],
                view.refdef.viewOrigin[2], view.viewParms.viewportX, view.viewParms.viewportY,
                view.viewParms.viewportWidth, view.viewParms.viewportHeight));
    }
}

class Scene : public Renderer::Test::StartedRenderer {
protected:
    Scene()
        : Renderer::Test::StartedRenderer({.models = Renderer::Test::Models::Served})
    {
    }

    void SetUp() override
    {
        Renderer::Test::StartedRenderer::SetUp();
        nullBackEnd.WatchCommands(Record);
        re->BeginFrame();
        re->EndFrame(nullptr, nullptr);
        executed.clear();
    }
    void TearDown() override
    {
        Cvar_Set("r_norefresh", "0");
        executed.clear();
        Renderer::Test::StartedRenderer::TearDown();
    }

    template <typename Calls>
    std::vector<std::string> Frame(Calls&& calls)
    {
        executed.clear();
        re->BeginFrame();
        calls();
        re->EndFrame(nullptr, nullptr);
        return executed;
    }

    // An entity told apart by its frame number.
    void Add(int frame, int reType = 0) const
    {
        static refEntity_t entity {};
        entity.reType = reType;
        entity.frame = frame;
        re->AddRefEntityToScene(&entity);
    }

    // A view of models only (no world is loaded here) at the origin.
    static refdef_t View(float x, int width = 640, int height = 480, int flags = 0x1)
    {
        refdef_t view {};
        view.x = 10;
        view.y = 20;
        view.width = width;
        view.height = height;
        view.viewOrigin[0] = x;
        view.viewOrigin[1] = 2;
        view.viewOrigin[2] = 3;
        view.viewAxis[0][0] = view.viewAxis[1][1] = view.viewAxis[2][2] = 1.0f;
        view.fovX = 90.0f;
        view.fovY = 73.74f;
        view.viewFlags = flags;
        return view;
    }

    static std::string Viewport(int height = 480)
    {
        return Str::Format("viewport 10 %d 640 %d", GLimp_Config().vidHeight - (20 + height), height);
    }

    Renderer::Test::NullBackEnd nullBackEnd;
};

TEST_F(Scene, EachSceneTakesWhatWasAddedSinceThePreviousOne)
{
    const std::vector<std::string> frame = Frame([&] {
        Add(1);
        Add(2);
        const refdef_t first = View(1);
        re->RenderScene(&first);
        Add(3);
        // Cleared before it is rendered: in no scene.
        re->ClearScene();
        Add(4);
        const refdef_t second = View(5);
        re->RenderScene(&second);
        // Nothing added.
        re->RenderScene(&second);
    });
    // A view with draw surfaces is drawn twice, its depth pass first; one without, once.
    const std::string first = "view 0 entities 2 1 2 origin 1 2 3 " + Viewport();
    const std::string second = "view 0 entities 1 4 origin 5 2 3 " + Viewport();
    EXPECT_EQ(frame,
        (std::vector<std::string> {"clear", first, first, "postprocess", "clear", second, second, "postprocess",
            "clear", "view 0 entities 0 origin 5 2 3 " + Viewport(), "postprocess"}));
    // The next frame starts from none.
    EXPECT_EQ(Frame([&] {
        const refdef_t view = View(6);
        re->RenderScene(&view);
    })[1], "view 0 entities 0 origin 6 2 3 " + Viewport());
}

TEST_F(Scene, RefusalsAndViewsWithoutAViewport)
{
    struct Case {
        const char* what;
        int reType;
        refdef_t view;
        const char* drop;
        std::vector<std::string> executed;
    };
    const std::vector<Case> cases = {
        {"a negative type is left to the view", -1, View(1), "R_AddEntitySurfaces: Bad reType", {"clear"}},
        {"type 3", 3, View(1), "RE_AddRefEntityToScene: bad reType 3", {"clear", "view 0 entities 0 origin 1 2 3 " + Viewport(), "postprocess"}},
        {"width 0", 0, View(1, 0), "", {"clear", "postprocess"}},
        {"height 0", 0, View(1, 640, 0), "", {"clear", "postprocess"}},
        {"a world view without a world", 0, View(1, 640, 480, 0), "R_RenderScene: NULL worldmodel", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string drop;
        const std::vector<std::string> frame = Frame([&] {
            drop = DropMessage([&] { Add(7, c.reType); });
            const std::string rendered = DropMessage([&] { re->RenderScene(&c.view); });
            drop += rendered;
        });
        EXPECT_EQ(drop, c.drop);
        EXPECT_EQ(frame, c.executed);
    }
}

// The view's hidden areas are taken from each world view, except from a sky-box view while
// the world has sky nodes: that one keeps the mask of the view that found the sky.
TEST_F(Scene, ASkyBoxViewKeepsTheAreaMaskWhileTheWorldHasSkyNodes)
{
    bspWorld_t world {};
    R_WorldState().world = &world;
    struct Case {
        int flags;
        int skyNodes;
        bool taken;
    };
    const Case cases[] = {{0, 0, true}, {0x8, 0, true}, {0, 1, true}, {0x8, 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(Str::Format("flags %d sky nodes %d", c.flags, c.skyNodes));
        world.numSkyNodes = c.skyNodes;
        std::memset(tr.refdef.areaMask, 0, sizeof(tr.refdef.areaMask));
        refdef_t view = View(0, 640, 480, c.flags);
        view.areaMask[3] = 0x40;
        (void)Frame([&] { re->RenderScene(&view); });
        EXPECT_EQ(tr.refdef.areaMask[3], c.taken ? 0x40 : 0);
        EXPECT_EQ(tr.refdef.areaMaskChanged, c.taken);
    }
    R_WorldState().world = nullptr;
}

TEST_F(Scene, AFrameHolds1023EntitiesAndNothingIsQueuedWithoutRefresh)
{
    std::vector<std::string> frame = Frame([&] {
        for (int i = 0; i < 1024; ++i)
            Add(i);
        const refdef_t view = View(1);
        re->RenderScene(&view);
    });
    ASSERT_EQ(frame.size(), 4u) << "the depth pass and the full view";
    EXPECT_EQ(frame[1].substr(0, 20), "view 0 entities 1023");
    EXPECT_NE(frame[1].find(" 1022 origin"), std::string::npos);

    Cvar_Set("r_norefresh", "1");
    EXPECT_EQ(Frame([&] {
        const refdef_t view = View(1);
        re->RenderScene(&view);
    }),
        std::vector<std::string> {});
}

} // namespace
