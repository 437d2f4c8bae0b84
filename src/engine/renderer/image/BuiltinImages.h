#pragma once

struct image_t;

inline constexpr int kMaxShadowMapImages = 10;
inline constexpr int kShadowCubeImages = 5;
// The video slots; the video player replaces their texels.
inline constexpr int kCinematicImages = 32;

// The images the renderer names by pointer rather than by file.
struct BuiltinImages {
    image_t* defaultImage = nullptr;  // the fallback for missing images
    image_t* whiteImage = nullptr;
    image_t* blackImage = nullptr;
    image_t* redImage = nullptr;
    image_t* greenImage = nullptr;
    image_t* blueImage = nullptr;
    image_t* flatImage = nullptr;  // the flat normal
    // All named "_cinematic": a lookup by name finds the last.
    image_t* cinematicImage[kCinematicImages] = {};
    image_t* quadraticImage = nullptr;  // a falloff across the columns
    image_t* randomNormalsImage = nullptr;
    image_t* fogImage = nullptr;
    image_t* noFalloffImage = nullptr;
    image_t* blackCubeImage = nullptr;
    image_t* whiteCubeImage = nullptr;

    // The render targets, sized to the window; those of a feature that is off stay null.
    image_t* contrastRenderFBOImage = nullptr;
    image_t* bloomRenderFBOImage[2] = {};
    image_t* currentRenderImage[2] = {};
    image_t* currentDepthImage = nullptr;
    // The GPU culling's depth pyramid, with every level allocated, and how many it has.
    image_t* depthImage = nullptr;
    int depthImageLevels = 0;
    image_t* depthtile1RenderImage = nullptr;
    image_t* depthtile2RenderImage = nullptr;
    image_t* lighttileRenderImage = nullptr;
    image_t* portalRenderImage = nullptr;
    // 5, or 10 with r_softShadowsPP in the two-channel shadowing modes.
    int numShadowMaps = 0;
    image_t* shadowMapFBOImage[kMaxShadowMapImages] = {};
    image_t* shadowClipMapFBOImage[kMaxShadowMapImages] = {};
    image_t* sunShadowMapFBOImage[kMaxShadowMapImages] = {};
    image_t* sunShadowClipMapFBOImage[kMaxShadowMapImages] = {};
    // Cube map i of each kind has the size of shadow-map level i.
    image_t* shadowCubeFBOImage[kShadowCubeImages] = {};
    image_t* shadowClipCubeFBOImage[kShadowCubeImages] = {};

    // Four identity tables of 16 slices, with r_colorGrading.
    image_t* colorGradeImage = nullptr;
};

extern BuiltinImages builtinImages;

// Renderer start, right after the image table was emptied.
void R_CreateBuiltinImages();
// The render targets among them, in their place in that order: images without texels.
void R_CreateBuiltinRenderImages();
