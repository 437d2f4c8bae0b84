#pragma once

struct trRefEntity_t;
struct model_t;

// Appends the draw surfaces of the current scene's entities to the view, by entity and model
// type, each entity current while its surfaces are added. A reType other than 0, 1 and 2
// drops "R_AddEntitySurfaces: Bad reType", a model type above 4 "R_AddEntitySurfaces: Bad
// modeltype".
void R_AddEntitySurfaces();

// The level of detail of a vertex-animated model for the entity, from how much of the view its
// frame covers, r_lodScale and r_lodBias.
[[nodiscard]] int R_ChooseMdvLod(const trRefEntity_t& entity, const model_t& model);
