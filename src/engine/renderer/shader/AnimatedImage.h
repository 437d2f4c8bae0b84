#pragma once

#include <cstdint>

struct stageBundle_t;

// Binds the image a stage's bundle shows now, by the back end's scene time: a video map's
// current frame, else the frame of an animated map (the only image of a plain one). Returns
// what GL_BindToTMU returns.
uint64_t BindAnimatedImage(int unit, stageBundle_t* bundle);
