#pragma once

#include <string>

#include <gtest/gtest.h>

#include "engine/client/CGameVM.h"
#include "engine/client/Client.h"
#include "engine/core/cvar/CvarRegistry.h"

// A fresh test cgame with the scenario, started as the renderer start starts it.
inline void StartCGameWith(const std::string& scenario)
{
    Cvar::SetValue("test.cgame.scenario", scenario);
    cgvm.Stop();
    CL_StartRenderer();
    ASSERT_TRUE(cgvm.IsActive());
}
