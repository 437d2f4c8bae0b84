#pragma once

#include <string>
#include <string_view>

struct serverClient_t;

// A translated print's text with its format's $N$ and $Nt$ replaced by the arguments after
// the format (argument 1, or 2 when plural); the command arguments are put back afterwards.
[[nodiscard]] std::string SV_FormatTranslatedText(std::string_view text, bool plural);

// Formats a reliable server command (printf style) and queues it for the client, or, with a
// null client, for every client in CS_PRIMED or CS_ACTIVE that is not an active bot. A text
// of 1023 characters or more is refused with a warning. On a dedicated server a broadcast
// print is also shown on the console, after "Broadcast: ". Main thread only.
void SV_SendServerCommand(serverClient_t* client, const char* format, ...) __attribute__((format(printf, 2, 3)));
