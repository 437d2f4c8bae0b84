#pragma once

#include <cstdint>
#include <string>

struct msg_t;

// Demos: the server messages of a game as the client received them, written to
// demos/<name>.dm_86 and played back later through the same parser. A file is a run of
// records (sequence, length, message bytes after the channel header) closed by an end
// record of two -1s; the first record is a gamestate the recorder builds itself.

inline constexpr int kDemoProtocol = 86;

[[nodiscard]] bool CL_PlayingDemo();

// Opens a recording; an empty name is made from the local time, the server and the map.
// A file that cannot be opened warns and changes nothing.
void CL_StartDemoRecording(const std::string& name);
// Writes the end record and closes the recording, if one is open.
void CL_StopDemoRecording();
// Stops any recording and closes a demo being played; the disconnect calls it.
void CL_CloseDemos();
// After a sequenced message was accepted and parsed: appends it while a recording is open
// and no longer waits for a full snapshot. headerBytes is what the channel header took.
void CL_AppendDemoMessage(const msg_t& msg, int32_t sequence, int32_t headerBytes);
// Reads and parses one record of the demo being played, or ends the playback (by a drop
// without the error flag, "Demo completed").
void CL_ReadDemoMessage();
[[noreturn]] void CL_DemoCompleted();
