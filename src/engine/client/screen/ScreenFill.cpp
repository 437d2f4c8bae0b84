/*
 * Tints the client's white shader through the renderer's table, whose entries are null while no
 * renderer runs, so callers need one started.
 */
#include "engine/client/screen/ScreenFill.h"

#include "engine/client/screen/RendererStart.h"

void SCR_FillRect(float x, float y, float width, float height, const float* colour)
{
    constexpr float kWhite[4] = { 1.0f, 1.0f, 1.0f, 1.0f };
    const refexport_t& re = CL_Renderer();
    re.SetColor(colour);
    re.DrawStretchPic(x, y, width, height, 0.0f, 0.0f, 0.0f, 0.0f, CL_DrawResources().whiteShader);
    re.SetColor(kWhite);
}
