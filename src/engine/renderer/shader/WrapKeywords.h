#pragma once

// The wrap keywords of shaders and stages: "clamp", "edgeClamp", "zeroClamp",
// "alphaZeroClamp" and "noClamp" set both directions, the same words after one letter s or
// t only that direction. False when the token is none of them.
[[nodiscard]] bool ParseWrapKeyword(const char* token, int* s, int* t);
