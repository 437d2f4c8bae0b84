#pragma once

#include <cstdint>
#include <string>

// AVI capture of what the client draws: a file of one video stream, motion JPEG or
// uncompressed 24-bit frames, with its index gathered in "<name>.index.dat" until it finishes.
// Opening and finishing run on the main thread; the frame writes come from the renderer's
// back end, which may be the render thread.

// True while a capture is open.
[[nodiscard]] bool CL_VideoRecording();
// Opens a capture into the home-path file; false, with nothing changed, while one is open, for
// a name the home path refuses, a cl_aviFrameRate below 1 or a file that cannot be opened.
bool CL_OpenAVIForWriting(const std::string& name);
// Lets the frames still queued for the capture reach the file first; then appends the index,
// rewrites the header with the final counts and closes the file; false when no capture is
// open, or when the index could not be read back (the file then keeps its first header and
// no index).
bool CL_FinishAVIFile();
// Appends one encoded frame; a frame that would take the file past 2 GiB finishes it and goes
// on in "<name>_", and is lost.
void CL_WriteAVIVideoFrame(const uint8_t* buffer, int size);
