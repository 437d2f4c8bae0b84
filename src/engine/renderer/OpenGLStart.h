#pragma once

// The renderer's OpenGL start, at every renderer start: the first time the window and its
// context, the driver's classes and capabilities; false when no window and context could
// be made.
[[nodiscard]] bool R_InitOpenGL();
