#pragma once

#include <cstdint>
#include <string>
#include <vector>

// FIXME: stand in for the AVI capture until it exists. It records whether it records and
// keeps every frame handed to it, for the tests; nothing is written to a file.

// True while recording.
[[nodiscard]] bool CL_VideoRecording();
// Records the name and starts recording; false, with nothing changed, for a name the home
// path refuses.
bool CL_OpenAVIForWriting(const std::string& name);
// Stops recording; nothing happens while none runs.
void CL_FinishAVIFile();
// Keeps a copy of the frame's bytes; called on the thread executing the render commands.
void CL_WriteAVIVideoFrame(const uint8_t* buffer, int size);

namespace Client::detail {

void SetVideoRecording(bool recording);
// The name the last CL_OpenAVIForWriting was given.
[[nodiscard]] std::string OpenedVideoName();
// The frames handed over since the last call, oldest first; the record is emptied.
[[nodiscard]] std::vector<std::vector<uint8_t>> TakeRecordedVideoFrames();

} // namespace Client::detail
