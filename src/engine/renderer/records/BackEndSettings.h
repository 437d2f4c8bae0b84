#pragma once

// The few settings the back end reads. They are copied into the frame record when its list is
// issued, so that a list executing on the render thread never reads a setting the console is
// writing, and all of one list sees the same values.
struct backEndSettings_t {
    bool logFile = false;     // r_logFile: marker comments in the GL command stream
    bool frontBuffer = false; // r_drawBuffer names the front buffer: frames show without a swap
    bool dpBlend = false;     // r_dpBlend: the GT0 alpha test passes from one half
    bool noBind = false;      // r_nobind: every image binds the black texture
    int debugSort = 0;        // r_debugSort: batches of shaders sorted above it are not drawn
    int showTris = 0;         // r_showTris, r_showBatches: the wire-frame overlay of each batch
    int showBatches = 0;
    int finish = 0;           // r_finish 1: glFinish once a frame, at the first clear
    int speeds = 0;           // r_speeds 8: the views' opaque and lighting passes timed
    bool clear = false;       // r_clear, r_fastsky: clears also clear colour
    bool fastSky = false;
    int showImages = 0;       // r_showImages: the image overview at the swap
    int measureOverdraw = 0;  // r_measureOverdraw: the stencil's sum at the swap
    bool vboFaces = true;     // r_vboFaces, r_vboCurves, r_vboTriangles: world surfaces as ranges
    bool vboCurves = true;    //   of the world's buffers instead of copies
    bool vboTriangles = true;
    float ignore = 1.0f;      // r_ignore: how far a flare's point is moved along the view ray
    bool noFog = false;       // r_noFog, r_lyndFog: the fog pass of the colour iterator
    bool lyndFog = true;
    bool showSky = false;     // r_showSky: the sky in front of everything
    float offsetFactor = -1.0f; // r_offsetFactor, r_offsetUnits: the polygon offset of shaders and decal-like materials
    float offsetUnits = -2.0f;
    bool debugShadowMaps = false; // r_debugShadowMaps: shadow fills coloured by batch
    bool showLightMaps = false;   // r_showLightMaps: lightmap stages drawn opaque
    bool normalMapping = true;    // r_normalMapping, r_glowMapping: those maps bound
    bool glowMapping = true;
    bool reflectionMapping = false; // r_reflectionMapping: reflective specular from cube probes
    float reliefDepthScale = 0.02f; // r_reliefDepthScale
    float specularExponentMin = 0.001f; // r_specularExponentMin, r_specularExponentMax
    float specularExponentMax = 16.0f;
    float normalScale = 1.0f; // r_normalScale: the normal maps' z scale
    int autosprite2Style = 1; // r_autosprite2Style: autosprite2 quads turn to the view axis (0) or the viewer (1)
    bool lockPVS = false;     // r_lockpvs: the GPU culling keeps the views it had when it was set
    bool drawWorld = true;    // r_drawworld: the world's materials are drawn
};

// The settings as the console has them now; only the thread that runs the console reads them.
[[nodiscard]] backEndSettings_t R_ReadBackEndSettings();

// The settings the back end goes by: the copy of the list the calling thread executes, or,
// outside a list (the start, registration and the calls the main thread makes itself), the
// console's values.
[[nodiscard]] backEndSettings_t R_BackEndSettings();
// Its logFile alone, cheap enough for every uniform set and every marker comment.
[[nodiscard]] bool R_BackEndLogFileOn();
