#pragma once

struct fogVolume_t;

// The functions Tess_End calls to draw a finished batch; they read everything from tess.
void Tess_StageIteratorColor();
// Forced by Tess_Begin for every sky shader.
void Tess_StageIteratorSky();
void Tess_StageIteratorPortal();
void Tess_StageIteratorShadowFill();
void Tess_StageIteratorLighting();
void Tess_StageIteratorDebug();
void Tess_StageIteratorNoDraw();

// The colour iterator's fog pass: the batch once more, blended with the fog's colour by how
// deep in the fog each fragment lies.
void Render_fog(const fogVolume_t& fog);
