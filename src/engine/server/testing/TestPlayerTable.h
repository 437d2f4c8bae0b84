#pragma once

#include <cstdint>
#include <vector>

#include "engine/network/NetFields.h"

namespace ServerTest {

// The player table of the tests and of the test modules: origin, command time (at byte
// 112, where the engine reads it), score, view height, client number, a block of 16 stats
// and the view angles.
inline constexpr int32_t kTestPlayerStateSize = 128;
inline std::vector<netField_t> TestPlayerTable()
{
    return {
        {"origin[0]", 0, 0, 0},
        {"origin[1]", 4, 0, 0},
        {"origin[2]", 8, 0, 0},
        {"commandTime", 112, 32, 0},
        {"persistant[PERS_SCORE]", 16, -16, 0},
        {"viewheight", 80, -8, 0},
        {"clientNum", 84, 8, 0},
        {"stats", 20, 99, 0},
        {"viewangles[0]", 100, 0, 0},
        {"viewangles[1]", 104, 0, 0},
        {"viewangles[2]", 108, 0, 0},
    };
}

} // namespace ServerTest
