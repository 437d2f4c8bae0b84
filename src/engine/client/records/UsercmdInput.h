#pragma once

#include <array>
#include <cstdint>

// What the usercmd builder keeps between commands, and the values the cgame hands it. Both
// live in the map's record, so a new map starts them afresh. Main thread only.
namespace Client {

inline constexpr int kControllerAxes = 6;
// Directions 1 to 5 (moveleft, moveright, forward, back, moveup); 0 means none.
inline constexpr int kDoubleTapDirections = 6;

struct UsercmdInput {
    // Two slots of mouse motion: the event loop adds to mouseSlot, the builder reads it (or
    // both, to filter) and turns to the other one.
    std::array<int32_t, 2> mouseMoveX {};
    std::array<int32_t, 2> mouseMoveY {};
    int32_t mouseSlot = 0;
    std::array<int32_t, kControllerAxes> controllerAxes {};
    // Per direction: the first press and the following release, 0 when none.
    std::array<int32_t, kDoubleTapDirections> tapPressTime {};
    std::array<int32_t, kDoubleTapDirections> tapReleaseTime {};
    int32_t lastDoubleTapTime = 0;
    // The engine frame's stamp when the previous command was built.
    int32_t previousStamp = 0;
};

// Set by the cgame each frame: the low bytes of the two values go into every usercmd, the
// factor scales the mouse.
struct CGameUsercmdValues {
    int32_t userCmdValue = 0;
    int32_t userCmdFlags = 0;
    float sensitivityFactor = 0.0f;
};

} // namespace Client
