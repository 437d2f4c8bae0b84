#pragma once

namespace Collision::detail {

// Reads the keys of the first entity of the map's entity text, which must be the worldspawn,
// and returns whether it asks for per-polygon collision ("perPolyCollision" "1"). Problems of
// the text are warnings, never errors: the map still loads.
[[nodiscard]] bool ParseWorldspawn(const char* entityText);

} // namespace Collision::detail
