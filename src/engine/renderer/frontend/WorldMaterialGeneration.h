#pragma once

// Builds the material system's world materials from a view of the current scene that sees
// every world surface: culling and the visibility sets are off for it, and its surfaces
// leave the scene again. Once per world, at its first scene, on the thread holding the GL
// context after the pending commands ran.
void R_GenerateWorldMaterials();
