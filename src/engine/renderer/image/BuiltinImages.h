#pragma once

struct image_t;

inline constexpr int kMaxShadowMapImages = 10;

// The images the renderer names by pointer rather than by file.
struct BuiltinImages {
    image_t* defaultImage = nullptr;  // the fallback for missing images
    image_t* whiteImage = nullptr;
    image_t* blackImage = nullptr;
    image_t* flatImage = nullptr;  // the flat normal
    image_t* noFalloffImage = nullptr;
    image_t* blackCubeImage = nullptr;
    image_t* whiteCubeImage = nullptr;

    // The render targets, sized to the window; those of a feature that is off stay null.
    image_t* contrastRenderFBOImage = nullptr;
    image_t* bloomRenderFBOImage[2] = {};
    image_t* currentRenderImage[2] = {};
    image_t* currentDepthImage = nullptr;
    image_t* depthtile1RenderImage = nullptr;
    image_t* depthtile2RenderImage = nullptr;
    image_t* lighttileRenderImage = nullptr;
    image_t* portalRenderImage = nullptr;
    // 5, or 10 with r_softShadowsPP in the two-channel shadowing modes.
    int numShadowMaps = 0;
    image_t* shadowMapFBOImage[kMaxShadowMapImages] = {};
    image_t* sunShadowMapFBOImage[kMaxShadowMapImages] = {};
};

extern BuiltinImages builtinImages;

// Renderer start, right after the image table was emptied.
void R_CreateBuiltinImages();
// The render targets among them, in their place in that order: images without texels.
void R_CreateBuiltinRenderImages();
