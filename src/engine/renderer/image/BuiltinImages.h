#pragma once

struct image_t;

// The images the renderer names by pointer rather than by file.
struct BuiltinImages {
    image_t* defaultImage = nullptr;  // the fallback for missing images
    image_t* whiteImage = nullptr;
    image_t* blackImage = nullptr;
    image_t* flatImage = nullptr;  // the flat normal
    image_t* noFalloffImage = nullptr;
    image_t* blackCubeImage = nullptr;
    image_t* whiteCubeImage = nullptr;
};

extern BuiltinImages builtinImages;

// Renderer start, right after the image table was emptied.
void R_CreateBuiltinImages();
