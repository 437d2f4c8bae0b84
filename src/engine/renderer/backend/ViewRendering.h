#pragma once

struct trRefEntity_t;

// Which draw surfaces RB_RenderDrawSurfaces admits, by their entity.
inline constexpr int kDrawWorldEntity = 0x1;
inline constexpr int kDrawEntities = 0x2; // entities without depth hack
inline constexpr int kDrawDepthHackEntities = 0x4;
inline constexpr int kDrawAllEntities = kDrawWorldEntity | kDrawEntities | kDrawDepthHackEntities;

// Draws the current view's sorted draw surfaces whose shader sort lies in [firstSort,
// lastSort] and whose entity the filter admits, in batches that last while shader, fog,
// lightmap and entity (or an entity-mergable shader) allow. Leaves the world's model-view
// matrix and the full depth range behind.
void RB_RenderDrawSurfaces(int firstSort, int lastSort, int entityFilter);

// The back end's orientation for the entity: its own frame for a model, the world's for the
// other kinds.
void RB_SetupEntityOrientation(const trRefEntity_t& entity);

// Makes the entity the one drawn: its orientation, model-view matrix and depth range, given
// whether the depth range is hacked now; returns whether it is hacked after.
bool RB_BeginEntity(trRefEntity_t& entity, bool depthHacked);
// Back to the world entity's model-view matrix and the full depth range after a pass over
// entities.
void RB_EndEntities(bool depthHacked);
