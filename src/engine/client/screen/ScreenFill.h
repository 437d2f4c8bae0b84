#pragma once

// A rectangle of window pixels in the colour (RGBA), drawn with the white shader; the colour
// is white again afterwards, which the rest of the client's drawing starts from.
void SCR_FillRect(float x, float y, float width, float height, const float* colour);
