#pragma once

#include <string>

#include <gtest/gtest.h>

#include "engine/client/cgame/CGameVM.h"
#include "engine/client/screen/RendererStart.h"
#include "engine/client/screen/ScreenRedraw.h"
#include "engine/client/records/ClientRecords.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/memory/Hunk.h"
#include "engine/core/cvar/CvarRegistry.h"

// A fresh test cgame with the scenario, started as the renderer start starts it.
inline void StartCGameWith(const std::string& scenario)
{
    Cvar::SetValue("test.cgame.scenario", scenario);
    cgvm.Stop();
    // A client that is running: the renderer start does nothing before.
    Cvar_Get("cl_running", "0", Cvar::ReadOnly);
    Cvar::SetValueForce("cl_running", "1");
    CL_StartRenderer();
    ASSERT_TRUE(cgvm.IsActive());
}

// A client with no connection, whose cgame runs in the form `type` (vm.cgame.type).
inline void PrepareClientForCGame(const std::string& type)
{
    static bool hunk = false;
    if (!hunk) {
        Hunk_Init(64);
        hunk = true;
    }
    Cvar::SetValue("vm.cgame.type", type);
    Client::Static() = {};
    Client::Static().state = Client::ConnState::Disconnected;
    Client::Connection() = {};
    Client::Game() = {};
    // As the client's initialisation leaves it: frames are drawn.
    screenInitialized = true;
}
