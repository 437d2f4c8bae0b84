/*
 * Defines two boolean collision settings, both cheats and off by default; cm_forceTriangles is
 * read-only as well.
 */
#include "engine/collision/CollisionCvars.h"

Cvar::Cvar<bool> cm_forceTriangles("cm_forceTriangles", "Convert all patches into triangles?",
    Cvar::Cheat | Cvar::ReadOnly, false);
Cvar::Cvar<bool> cm_noAreas("cm_noAreas", "Ignore the areas (ie make them all connected)", Cvar::Cheat, false);
