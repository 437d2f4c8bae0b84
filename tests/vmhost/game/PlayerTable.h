#pragma once

// The player-state table both test modules answer the netcode-table request with. A game's
// server and client modules share one table (a program that runs both has only one), so
// the two test modules keep one list. The command time sits at byte 112, where the engine
// reads it; the server tests' peers hold the same list (ServerTest::TestPlayerTable).

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

namespace TestModule {

inline constexpr int32_t kTablePlayerStateSize = 128;

// Bits (0 for a float, 99 for the block of 16 stats), byte offset, name; in the order the
// fields are coded.
inline std::vector<std::tuple<int32_t, int32_t, std::string>> PlayerTableRows()
{
    return {
        {0, 0, "origin[0]"},
        {0, 4, "origin[1]"},
        {0, 8, "origin[2]"},
        {32, 112, "commandTime"},
        {-16, 16, "persistant[PERS_SCORE]"},
        {-8, 80, "viewheight"},
        {8, 84, "clientNum"},
        {99, 20, "stats"},
        {0, 100, "viewangles[0]"},
        {0, 104, "viewangles[1]"},
        {0, 108, "viewangles[2]"},
    };
}

} // namespace TestModule
