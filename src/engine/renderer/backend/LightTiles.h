#pragma once

class GLShader;
class u_Lights;

// The realtime lights of the tiled renderer: the scene's lights in the light buffer, and once a
// clear the lists of the lights that may reach each tile of 16 × 16 window pixels.

// The lights the light buffer holds for the scene being drawn; the lists index them.
[[nodiscard]] int RB_BufferedLightCount();

// The light buffer as the program's u_Lights block, when the bound permutation declares it.
void RB_BindLightBuffer(const GLShader& program, const u_Lights& block);

// Reads the depth of the view's pre-pass: run once it is drawn.
void RB_RenderLightTiles();
