#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/event/KeyboardKey.h"

namespace Client {

// What the event loop calls; the client's initialisation fills them with the console's own
// functions, and a handler left empty takes nothing. The console's open state is the
// kCatchConsole bit of the client's inputOwners.
struct GraphicalConsoleHandlers {
    // The console key.
    std::function<void()> toggle;
    // A key pressed while the console is open.
    std::function<void(Keyboard::Key)> handleKey;
    // One printable character typed while it is open or no server is connected.
    std::function<void(int character)> typeChar;
};

GraphicalConsoleHandlers& GraphicalConsole();

// What the console needs from the floors above it (the renderer's size and font, the cgame,
// the screen), filled by the client's initialisation. Empty entries mean no renderer, no
// font, no cgame and no redraw.
struct GraphicalConsoleHost {
    // vidWidth: 0 until a renderer first started.
    std::function<int()> videoWidth;
    // The console font's width of 'W', which sets the characters of a line.
    std::function<float()> wideCharWidth;
    std::function<void(const std::string&)> sendLineToCGame;
    std::function<void()> redrawScreen;
};

GraphicalConsoleHost& ConsoleHost();

} // namespace Client

// Layout of the console in pixels, recomputed at each draw.
struct ConsoleSides {
    int top = 0;
    int bottom = 0;
    int sides = 0;
};

// The scrollback, its view and its animation. Main thread only.
struct console_t {
    // The width has been computed with a renderer present.
    bool initialized = false;
    // One display line each, UTF-8 with colour codes.
    std::vector<std::string> lines;
    // The last line when the console last finished closing: the separator and Ctrl+Home.
    int32_t lastReadLineIndex = 0;
    // The line the view should show at the bottom; -1 after "clear".
    int32_t bottomDisplayedLine = 0;
    // The line shown at the bottom, following bottomDisplayedLine smoothly.
    float scrollLineIndex = 0;
    // Characters of a line: 78 while no renderer runs, 0 before the first computation.
    int32_t textWidthInChars = 0;

    ConsoleSides margin;
    ConsoleSides padding;
    ConsoleSides border;
    int32_t height = 0;
    int32_t visibleAmountOfLines = 0;

    // Bit kCatchConsole of inputOwners as of the start of the console frame.
    bool isOpened = false;
    // 0 closed, 1 fully open.
    float currentAnimationFraction = 0;
    float currentAlphaFactor = 0;
};

extern console_t con;

// Registers the console's cvars and commands and empties its edit line.
void Con_Init();
void Con_RemoveCommands();

// The console's frame, after the screen's redraw: the open/close and scroll animations, then
// the log lines queued since the last frame, wrapped into the scrollback. While the console
// is closed a line goes to the cgame too, unless it begins with "[skipnotify]" (which is cut
// off) or "EXCL: ".
void Con_ProcessPendingLines();
// Adds one log line to the scrollback, wrapped at whole words where it can.
void Con_AddWrappedLine(const std::string& text);
void Con_NewLine();
// Recomputes the characters of a line and re-wraps the scrollback when they changed; false
// while the console cannot take lines (no renderer, or no room for a character).
bool Con_CheckResize();
void Con_PageUp();
void Con_PageDown();
// "toggleConsole": the open state flips at the next console frame.
void Con_ToggleCmd();
// Closed at once, without animation, while the client runs.
void Con_ForceClose();
