#pragma once

#include <string>
#include <string_view>
#include <vector>

// The client's reliable commands for its server, in the connection record's ring.

// Appends a command to the ring: leading blanks and control characters are skipped, an
// empty text is ignored; more than 256 commands that the server has not acknowledged drop
// with "Client command overflow".
void CL_QueueReliableCommand(std::string_view text);
// The reliable commands not acknowledged yet, oldest first.
[[nodiscard]] std::vector<std::string> CL_PendingReliableCommands();
void CL_ClearReliableCommands();
