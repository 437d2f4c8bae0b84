#pragma once

#include <SDL.h>
#include <gtest/gtest.h>

#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/sys/GLimp.h"
#include "engine/sys/detail/SdlCalls.h"

// Starts SDL's video on the test command's display; a test that needs it fails, never skips,
// when there is none. Each test begins and ends without a window, with the real SDL calls
// and the window settings at their defaults, and sees the window's debug messages.
class LiveWindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        GLimp::detail::PreferDisplayDrivers();
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << "no window can be made: " << SDL_GetError();
        for (const char* name : { "r_allowResize", "r_centerWindow", "r_displayIndex", "r_glAllowSoftware" })
            Cvar_Get(name, "0", 0);
        Cvar_Get("r_drawBuffer", "GL_BACK", 0);
        Cvar::SetValue("logs.level.glconfig", "debug");
        GLimp_Config().vidWidth = 320;
        GLimp_Config().vidHeight = 240;
    }

    void TearDown() override
    {
        GLimp_DestroyWindow();
        GLimp::detail::Sdl() = {};
        for (const char* name : { "r_allowResize", "r_centerWindow", "r_displayIndex", "r_glAllowSoftware",
                 "r_drawBuffer", "logs.level.glconfig", "r_glDebugProfile" })
            Cvar_Reset(name);
    }
};
