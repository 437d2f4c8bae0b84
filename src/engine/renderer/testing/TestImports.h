/*
 * Fills the table of engine calls a test hands the renderer. Memory, clock and file entries reach
 * the real engine functions, while commands and input calls leave their trace in one log shared by
 * the whole program.
 */
#pragma once

#include <string>
#include <vector>

#include "engine/core/cmd/CmdLegacy.h"
#include "engine/core/memory/Hunk.h"
#include "engine/core/os/Clock.h"
#include "engine/filesystem/LegacyFiles.h"
#include "engine/renderer/records/RendererImports.h"

// The engine services a renderer test hands the renderer, recording what it asked for.
struct ImportLog {
    std::vector<std::string> added;
    std::vector<void*> inputWindows;
    int inputStops = 0;
    int glslStarts = 0;
    int glslStops = 0;
    int programBuilds = 0;
};

// Nothing here empties it, so counts and names add up from test to test until a test resets it.
inline ImportLog importLog;

inline refimport_t TestImports()
{
    refimport_t imports;
    imports.Milliseconds = Sys::Milliseconds;
    imports.Hunk_Alloc = Hunk_Alloc;
    imports.Hunk_AllocateTempMemory = Hunk_AllocateTempMemory;
    imports.Hunk_FreeTempMemory = Hunk_FreeTempMemory;
    // The command is noted and still registered, so it stays runnable and removable.
    imports.Cmd_AddCommand = [](const char* name, void (*function)()) {
        importLog.added.emplace_back(name);
        Cmd_AddCommand(name, function);
    };
    imports.Cmd_RemoveCommand = Cmd_RemoveCommand;
    imports.FS_WriteFile = [](const char* name, const void* buffer, int length) {
        return FS_WriteFile(name, buffer, length);
    };
    imports.CL_VideoRecording = [] { return false; };
    // Input is only noted, never started.
    imports.IN_Init = [](void* window) { importLog.inputWindows.push_back(window); };
    imports.IN_Shutdown = [] { ++importLog.inputStops; };
    return imports;
}
