#pragma once

#include <array>

namespace Audio {

inline constexpr int kMaxEntities = 8192;

// Where each entity is and how it moves, as the game last said; kept for the whole process.
struct EntityData {
    std::array<float, 3> position {};
    std::array<float, 3> velocity {};
};

// Entity numbers 0 to kMaxEntities - 1.
[[nodiscard]] EntityData& EntityDataOf(int entity);
// The entity the listener is, -1 for none.
[[nodiscard]] int& ListenerEntity();

} // namespace Audio
