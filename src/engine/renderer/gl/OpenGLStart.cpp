/*
 * Brings OpenGL up and keeps the default vertex array that a core profile needs. R_InitOpenGL
 * takes one of two paths: with no window yet, FirstStart opens one, detects the driver, reads
 * limits, builds the shaders and spawns the render thread; with a window present, only the shaders
 * are rebuilt. Both paths end by setting the default GL state. Many of the outside steps go
 * through the table returned by StartCalls, so their order is fixed here while the functions
 * behind them can be swapped.
 */
#include "engine/renderer/gl/OpenGLStart.h"

#include <SDL.h>

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <cstring>

#include "engine/core/cmd/CmdLegacy.h"
#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/log/Log.h"
#include "engine/renderer/program/GLSLHeaders.h"
#include "engine/renderer/program/GLSLPrograms.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/records/RendererImports.h"
#include "engine/renderer/records/RendererSettings.h"
#include "engine/renderer/gl/detail/OpenGLStartCalls.h"
#include "engine/sys/ConfigLogger.h"
#include "engine/sys/DriverTypes.h"
#include "engine/sys/DriverVendors.h"
#include "engine/sys/GLErrors.h"
#include "engine/sys/GLExtensions.h"
#include "engine/sys/GLWorkarounds.h"
#include "engine/sys/RenderThread.h"
#include "engine/sys/WindowSettings.h"

namespace {

using Renderer::detail::StartCalls;

// Zero means there is no array: before the start, without a core profile, or after
// R_DeleteDefaultVertexArray.
GLuint defaultVertexArray = 0;

constexpr int kSafeMode = 3;

// Only Mesa reads these, whatever the driver. They are written here, on the main thread
// before SDL's video starts its threads; a variable that already says "true" is left alone,
// so that a later start writes nothing while the engine's other threads may read the
// environment.
void SetMesaEnvironment()
{
    // The cvar is held by reference, so its value is read in the loop and not when the table is
    // built.
    struct Variable {
        const Cvar::Cvar<bool>& on;
        const char* name;
    };
    const Variable variables[] = {
        { GLWorkaround::mesaForceS3tc, "force_s3tc_enable" },
        { GLWorkaround::mesaGma3ForceFragmentShader, "fragment_shader" },
        { GLWorkaround::mesaGma3StubOcclusionQuery, "stub_occlusion_query" },
    };
    for (const Variable& variable : variables) {
        const char* value = std::getenv(variable.name);
        // A variable that is unset or holds "0" is written when its setting is on. A setting that
        // is off leaves the variable as it was and does not clear it.
        if (variable.on.Get() && !(value && std::strcmp(value, "true") == 0))
            (void)StartCalls().setEnv(variable.name, "true");
    }
}

// A video restart asked for by the context start is tried once; the mode 3 window is the
// last resort.
bool OpenWindow()
{
    auto& calls = StartCalls();
    // The pointer is used unchecked, so r_mode must be registered before the window is opened.
    int mode = Cvar_FindVar("r_mode")->intValue;
    bool fullscreen = r_fullscreen.Get();
    bool bordered = !r_noBorder.Get();
    GLimpResult result = calls.glimpInit(mode, fullscreen, bordered);
    // The retry comes after SDL's video is shut down. If it asks for a restart again, that counts
    // as a failure and falls through to the mode 3 attempt, so this cannot loop.
    if (result == GLimpResult::Restart) {
        Log::DefaultLogger().Warn("...restarting SDL Video");
        calls.quitVideo();
        result = calls.glimpInit(mode, fullscreen, bordered);
    }
    if (result == GLimpResult::Ok)
        return true;
    if (mode == kSafeMode) {
        calls.quitVideo();
        return false;
    }
    GLimp::ConfigLogger().Notice("Setting r_mode %d failed, falling back on r_mode %d", mode, kSafeMode);
    // The last attempt is windowed and bordered whatever the settings say, and any result but Ok
    // ends the start.
    if (calls.glimpInit(kSafeMode, false, true) == GLimpResult::Ok)
        return true;
    calls.quitVideo();
    return false;
}

bool FirstStart()
{
    auto& calls = StartCalls();
    glconfig_t& config = GLimp_Config();
    config.driverType = GLDriverType::Integrated;
    Cvar_Get("r_sdlDriver", "", Cvar::ReadOnly);
    Cvar_Get("r_allowResize", "0", Cvar::LegacyLatch);
    Cvar_Get("r_centerWindow", "0", 0);
    Cvar_Get("r_displayIndex", "0", 0);
    // Must stay ahead of SetMesaEnvironment, which reads the workaround settings.
    GLimp_LatchWorkarounds();
    Cmd_AddCommand("minimize", &GLimp_Minimize);
    SetMesaEnvironment();

    if (!OpenWindow())
        return false;
    // A new context: nothing the cache knew holds any more.
    glState = {};

    // The generic type is set before the detection calls, so that it cannot overwrite a type they
    // store.
    config.hardwareType = GLHardwareType::Generic;
    calls.detectVendors();
    calls.readExtensionList();
    calls.setDriverTypes();
    calls.initExtensions();

    assert(ri.IN_Init && "the client fills the import table before the renderer starts");
    ri.IN_Init(GLimp_Window());

    // A core profile refuses to draw with no vertex array bound, so one is made and left bound.
    // The old name is dropped without a delete because the context is new.
    defaultVertexArray = 0;
    if (GLimp_Config2().coreProfile) {
        glGenVertexArrays(1, &defaultVertexArray);
        glBindVertexArray(defaultVertexArray);
    }
    // The step is 16 pixels as a fraction of the window: at 1280 x 720 it is 0.0125 by about
    // 0.0222. The casts keep the division from being done in integers, which would give 0.
    R_TileStep() = { 16.0f / static_cast<float>(config.vidWidth), 16.0f / static_cast<float>(config.vidHeight) };
    GL_CHECK_ERRORS();

    // A failed query leaves the variable untouched, so it starts at 0, and a negative answer is
    // clamped to 0 as well.
    GLint units = 0;
    glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &units);
    GLimp_Config2().maxTextureUnits = std::max(units, 0);
    GLint size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
    config.maxTextureSize = std::max(size, 0);

    calls.initGPUShaders();
    calls.spawnRenderThread();
    return true;
}

} // namespace

Renderer::detail::OpenGLStartCalls::OpenGLStartCalls()
    : glimpInit(GLimp_Init)
    , quitVideo([] { SDL_QuitSubSystem(SDL_INIT_VIDEO); })
    , setEnv([](const char* name, const char* value) { return ::setenv(name, value, 1); })
    , detectVendors(GL_DetectVendors)
    , readExtensionList(GLimp_ReadExtensionList)
    , setDriverTypes(GLimp_SetDriverTypes)
    , initExtensions(GLimp_InitExtensions)
    , initGPUShaders(GLSL_InitGPUShaders)
    , shutdownGPUShaders(GLSL_ShutdownGPUShaders)
    , buildQueuedPrograms(GLSL_BuildQueuedPrograms)
    , spawnRenderThread(GLimp_SpawnRenderThread)
    , setDefaultState(GL_SetDefaultState)
{
}

Renderer::detail::OpenGLStartCalls& Renderer::detail::StartCalls()
{
    // Built on the first call and shared from then on, so an entry replaced through the returned
    // reference stays replaced for later callers.
    static OpenGLStartCalls calls;
    return calls;
}

bool R_InitOpenGL()
{
    auto& calls = StartCalls();
    // An existing window means the context is kept, so the old shaders are shut down before new
    // ones are set up. If a first start fails, the default state is never touched.
    if (GLimp_Window()) {
        calls.shutdownGPUShaders();
        calls.initGPUShaders();
        GL_CHECK_ERRORS();
    } else if (!FirstStart()) {
        return false;
    }
    calls.setDefaultState();
    GL_CHECK_ERRORS();
    return true;
}

GLuint R_DefaultVertexArray()
{
    return defaultVertexArray;
}

void R_DeleteDefaultVertexArray()
{
    // Makes a second call, or a call without a core profile, do nothing. Otherwise the context
    // must still be current, since the deletion is a GL call.
    if (!defaultVertexArray)
        return;
    glBindVertexArray(0);
    glDeleteVertexArrays(1, &defaultVertexArray);
    defaultVertexArray = 0;
}
