#pragma once

struct shaderStage_t;

// The back end's stage renderers: each draws one stage of the current batch. Shader
// finishing records one per stage by stage type.
void Render_generic2D(shaderStage_t* stage);  // hands 3-D draws to Render_generic3D
void Render_generic3D(shaderStage_t* stage);
void Render_lightMapping(shaderStage_t* stage);
void Render_reflection_CB(shaderStage_t* stage);
void Render_skybox(shaderStage_t* stage);
void Render_screen(shaderStage_t* stage);
void Render_portal(shaderStage_t* stage);
void Render_heatHaze(shaderStage_t* stage);
void Render_liquid(shaderStage_t* stage);
void Render_none(shaderStage_t* stage);  // draws nothing
