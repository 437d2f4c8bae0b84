#pragma once

// The installed game data packages whose maps are the collision model's test corpus.
namespace CollisionTest {

inline constexpr const char* kPak085 = "/usr/share/games/openarena/baseoa/pak6-patch085.pk3";
inline constexpr const char* kPak088 = "/usr/share/games/openarena/baseoa/pak6-patch088.pk3";

} // namespace CollisionTest
