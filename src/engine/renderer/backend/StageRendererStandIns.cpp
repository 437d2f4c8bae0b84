#include "engine/renderer/backend/StageRenderers.h"

// FIXME: the stage renderers draw nothing until the back end's programs and draws exist;
// shader finishing already records them.

void Render_generic3D(shaderStage_t*)
{
}

void Render_lightMapping(shaderStage_t*)
{
}

void Render_reflection_CB(shaderStage_t*)
{
}

void Render_skybox(shaderStage_t*)
{
}

void Render_screen(shaderStage_t*)
{
}

void Render_portal(shaderStage_t*)
{
}

void Render_heatHaze(shaderStage_t*)
{
}

void Render_liquid(shaderStage_t*)
{
}

void Render_none(shaderStage_t*)
{
}
