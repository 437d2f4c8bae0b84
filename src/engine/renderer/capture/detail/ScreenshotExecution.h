#pragma once

class ScreenshotCommand;
class VideoFrameCommand;

// What the screenshot and video-frame commands do when the back end reaches them, on
// whichever thread executes the command list: it owns the GL context then, and both only
// use GL, the renderer's imports and the logger.
namespace Renderer::detail {

// Reads the rectangle back and writes the file in the command's format; a write that fails
// warns "Couldn't write %s".
void TakeScreenshot(const ScreenshotCommand& command);

// Hands the frame to the client's video writer while it records.
void TakeVideoFrame(const VideoFrameCommand& command);

} // namespace Renderer::detail
