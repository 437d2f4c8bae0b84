#pragma once

#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/testing/CaptureTarget.h"

// Takes the terminal's messages with the spam suppression off, so that a message the
// registry repeats across the tests of one run is still seen by each of them.
class CvarCapture : public CaptureTarget {
public:
    CvarCapture() { Cvar::SetValue("logs.suppression.enabled", "off"); }
    ~CvarCapture() override { Cvar::SetValue("logs.suppression.enabled", "on"); }
};
