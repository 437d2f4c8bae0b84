#pragma once

// What a client and a server check of each other before they talk.

// The one protocol a client may connect with.
inline constexpr int kProtocolVersion = 86;
// The game name of information replies.
inline constexpr const char* kInfoGameName = "ozt";
