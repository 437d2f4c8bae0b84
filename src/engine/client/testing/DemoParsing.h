#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/network/NetFields.h"

namespace ClientTest {

// Readies the client to play demos without a cgame: the player table of the modules that
// played the game, a gamestate that ends at Primed instead of starting a cgame, and no
// packages loaded for it ("sv_running" set; clear it when done).
void PrepareDemoParsing(std::vector<netField_t> playerTable, int32_t playerStateSize);

struct ParsedDemo {
    int records = 0; // read after those the start read
    std::string end; // the drop's text ("Demo completed" at the end), empty when none came
};

// Plays demos/<name>.dm_86 of the home path through the server-message parser alone, at most
// maxRecords records after those the start reads, until its end or a drop (both the normal
// way out).
ParsedDemo ParseDemo(const std::string& name, int maxRecords);

} // namespace ClientTest
