#pragma once

struct image_t;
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

// Where the light of a lightMapping stage of the current batch comes from: the world's
// lighting modes (colour 0 full, 1 vertex, 2 grid, 3 map; direction 0 none, 1 grid, 2 deluxe
// maps), the images they take and the switches of the program.
struct LightMappingSource {
    int colorMode = 0;
    int directionMode = 0;
    image_t* lightImage = nullptr;
    image_t* directionImage = nullptr;
    bool gridLighting = false;
    bool gridDirection = false;
    bool deluxeMapping = false;
};
[[nodiscard]] LightMappingSource LightMappingSourceOf(const shaderStage_t& stage);
