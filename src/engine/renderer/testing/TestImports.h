#pragma once

#include <string>
#include <vector>

#include "engine/core/cmd/CmdLegacy.h"
#include "engine/core/memory/Hunk.h"
#include "engine/core/os/Clock.h"
#include "engine/renderer/RendererImports.h"

// The engine services a renderer test hands the renderer, recording what it asked for.
struct ImportLog {
    std::vector<std::string> added;
    std::vector<void*> inputWindows;
    int inputStops = 0;
    int glslStarts = 0;
    int glslStops = 0;
    int programBuilds = 0;
};

inline ImportLog importLog;

inline refimport_t TestImports()
{
    refimport_t imports;
    imports.Milliseconds = Sys::Milliseconds;
    imports.Hunk_Alloc = Hunk_Alloc;
    imports.Cmd_AddCommand = [](const char* name, void (*function)()) {
        importLog.added.emplace_back(name);
        Cmd_AddCommand(name, function);
    };
    imports.Cmd_RemoveCommand = Cmd_RemoveCommand;
    imports.IN_Init = [](void* window) { importLog.inputWindows.push_back(window); };
    imports.IN_Shutdown = [] { ++importLog.inputStops; };
    return imports;
}
