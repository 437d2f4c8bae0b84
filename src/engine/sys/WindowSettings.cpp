/*
 * Defines the window's typed cvars with their names, descriptions, flags and defaults, and limits
 * for those with a range.
 */
#include "engine/sys/WindowSettings.h"

Cvar::Modified<Cvar::Cvar<bool>> r_noBorder("r_noBorder", "draw window without border", Cvar::Archive, false);
// The default 0 asks for no sync; -2 asks for adaptive sync on every second frame.
Cvar::Modified<Cvar::Range<Cvar::Cvar<int>>> r_swapInterval(
    "r_swapInterval", "enable vsync on every Nth frame, negative for apdative", Cvar::Archive, 0, -5, 5);
Cvar::Cvar<std::string> r_availableModes("r_availableModes", "list of available resolutions", Cvar::ReadOnly, "");
Cvar::Cvar<bool> r_glDebugProfile("r_glDebugProfile", "Enable GL debug message callback", 0, false);
Cvar::Range<Cvar::Cvar<int>> r_glDebugMode(
    "r_glDebugMode", "GL debug message callback mode: 0: none, 1: error, 2: deprecated, 3: undefined, 4: portability, 5: performance,6: other, 7: all", 0, 0, 0, 7);
