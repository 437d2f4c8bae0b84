#pragma once

#include "engine/core/cvar/Cvar.h"

// The settings of the material-script parser.
extern Cvar::Cvar<bool> r_dpMaterial;
extern Cvar::Cvar<bool> r_dpBlend;
extern Cvar::Cvar<float> r_portalDefaultRange;
