#pragma once

struct trRefdef_t;
struct trRefEntity_t;

// The light of the loaded world's grid at a point: ambient and directed colour (0..1 and
// above) and the unit direction towards the light. Returns 0 and leaves the outputs as they
// are when there is no world or grid.
int R_LightForPoint(const float point[3], float ambientLight[3], float directedLight[3], float lightDirection[3]);

// The entity's light for this frame, once: from the grid at lightingPoint (when given), else
// at the entity's lighting point or origin; a fixed light without a world.
void R_ComputeEntityLighting(const trRefdef_t& refdef, trRefEntity_t& entity, const float* lightingPoint);
