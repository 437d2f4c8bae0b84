#pragma once

// What material scripts tell the renderer about the whole scene: the sun of "zolvi_sun" and
// whether any shader has sky parameters.
struct SunAndSky {
    float sunLight[3] {};
    float sunDirection[3] {};
    bool hasSkybox = false;
};

[[nodiscard]] SunAndSky& R_SunAndSky();
