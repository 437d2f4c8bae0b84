#pragma once

struct drawSurf_t;

// The cube the sky stages are drawn on, centred on the eye: a draw surface of the world
// entity over "skybox_VBO" and "skybox_IBO", made on the hunk.
drawSurf_t* R_CreateSkyboxSurface();
