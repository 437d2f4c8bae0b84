#pragma once

#include <array>
#include <cstddef>

struct Texture;

inline constexpr size_t kMaxDrawCommandTextures = 64;

// The material system's recording of its world command buffer as texture binding sees it:
// while the flag is set, GL_BindToTMU collects the textures of the draw being recorded here
// instead of binding them. The material system owns it and empties the list per draw; it
// sits among the records because texture binding comes before the material system.
struct DrawCommandTextures {
    bool generatingWorldCommandBuffer = false;
    size_t count = 0;
    std::array<Texture*, kMaxDrawCommandTextures> textures {};
};

extern DrawCommandTextures drawCommandTextures;
