#pragma once

// FIXME: stand in for the world and scene code until it exists: what the renderer's start
// and frames call of it.

// Starts a new scene.
void RE_ClearScene();
// The front end moves to the other frame record when the render thread runs, and the
// frame's scene counts start again.
void R_ToggleSceneBuffers();
// Skin 0 "<default skin>", model 0 the bad model, animation 0 "<default animation>".
void R_InitSkins();
void R_InitAnimations();

// "listSkins", "listModels", "listAnimations", "buildcubemaps".
void R_SkinList_f();
void R_Modellist_f();
void R_AnimationList_f();
void R_BuildCubeMaps();
