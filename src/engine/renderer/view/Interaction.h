#pragma once

#include <cstdint>

struct sceneLight_t;
struct trRefEntity_t;
struct shader_t;

// The frame record's interactions form a ring of this many.
inline constexpr int kMaxInteractions = 524288;

// Bits of interaction_t::type.
inline constexpr int kInteractionLight = 0x1; // the surface is lit
inline constexpr int kInteractionShadow = 0x2; // the surface casts a shadow
inline constexpr int kInteractionClipShadow = 0x4; // a world surface of a restricted light

// All six sides of an omni light's cube shadow map.
inline constexpr std::uint8_t kAllCubeSides = 63;

// One light paired with one surface it lights or one surface whose shadow it casts.
struct interaction_t {
    int type;
    sceneLight_t* light;
    trRefEntity_t* entity; // a scene entity or the world entity
    int* surface; // the payload; its first int is its kind
    shader_t* shader;
    int shaderPosition; // the shader's sortPosition
    std::uint8_t cubeSides;
    // The light's scissor.
    std::int16_t scissorX, scissorY, scissorWidth, scissorHeight;
    interaction_t* next;
};
