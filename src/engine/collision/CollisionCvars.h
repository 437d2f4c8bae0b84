#pragma once

#include "engine/core/cvar/Cvar.h"

// The settings of the collision model.

// Makes every triangle-soup surface collide, as the worldspawn key "perPolyCollision" does.
extern Cvar::Cvar<bool> cm_forceTriangles;
// Treats every area as connected to every other (a cheat for looking through closed doors).
extern Cvar::Cvar<bool> cm_noAreas;
