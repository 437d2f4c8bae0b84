#pragma once

// What material scripts tell the renderer about the whole scene: the sun of "zolvi_sun". (That
// a shader has sky parameters is the world state's skyShaderSeen.)
struct SunAndSky {
    float sunLight[3] {};
    float sunDirection[3] {};
};

[[nodiscard]] SunAndSky& R_SunAndSky();
