#pragma once

#include <cstdint>

struct qtime_t;

// What the renderer calls of the engine, filled by the client before the renderer starts;
// the renderer reaches the engine only through it. The order of the entries is fixed.
struct refimport_t {
    int (*Milliseconds)() = nullptr;
    int (*RealTime)(qtime_t* time) = nullptr;
    void* (*Hunk_Alloc)(int size, int preference) = nullptr;
    void* (*Hunk_AllocateTempMemory)(int size) = nullptr;
    void (*Hunk_FreeTempMemory)(void* block) = nullptr;
    void (*Cmd_AddCommand)(const char* name, void (*function)()) = nullptr;
    void (*Cmd_RemoveCommand)(const char* name) = nullptr;
    int (*Cmd_Argc)() = nullptr;
    const char* (*Cmd_Argv)(int index) = nullptr;
    const char* (*Cmd_QuoteString)(const char* text) = nullptr;
    int (*FS_ReadFile)(const char* name, void** buffer) = nullptr;
    void (*FS_FreeFile)(void* buffer) = nullptr;
    char** (*FS_ListFiles)(const char* directory, const char* extension, int* count) = nullptr;
    void (*FS_FreeFileList)(char** list) = nullptr;
    // False when the file could not be written whole.
    bool (*FS_WriteFile)(const char* name, const void* buffer, int length) = nullptr;
    int (*FS_Seek)(int handle, int64_t offset, int origin) = nullptr;
    int (*FS_FTell)(int handle) = nullptr;
    int (*FS_Read)(void* buffer, int length, int handle) = nullptr;
    int (*FS_FCloseFile)(int handle) = nullptr;
    int (*FS_FOpenFileRead)(const char* name, int* handle) = nullptr;
    bool (*CL_VideoRecording)() = nullptr;
    void (*CL_WriteAVIVideoFrame)(const uint8_t* buffer, int size) = nullptr;
    // Starts the client's input for the renderer's window (an SDL_Window).
    void (*IN_Init)(void* windowData) = nullptr;
    void (*IN_Shutdown)() = nullptr;
    void (*IN_Reinit)() = nullptr;
};

extern refimport_t ri;
