/*
 * Defines the material parser's settings: two DarkPlaces compatibility switches, off by default,
 * and a portal range of 1024.
 */
#include "engine/renderer/shader/ShaderSettings.h"

Cvar::Cvar<bool> r_dpMaterial("r_dpMaterial", "Enable DarkPlaces material compatibility", 0, false);
Cvar::Cvar<bool> r_dpBlend("r_dpBlend", "Enable DarkPlaces blend compatibility, process GT0 as GE128", 0, false);
Cvar::Cvar<float> r_portalDefaultRange("r_portalDefaultRange", "Default portal range", 0, 1024.0f);
