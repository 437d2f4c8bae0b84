#pragma once

#include <cstdint>
#include <string_view>
#include <system_error>

#include "engine/core/string/Format.h"

// Numbered file handles for the older callers (client, key bindings, configuration files,
// the renderer's import table) and the game modules' legacy file calls. Handles are 1 to 63;
// 0 means no file. Misuse of a handle drops the game; I/O failures are logged and answered
// with the function's failure value.

// Who opened a handle; a module may use only its own.
enum : int32_t {
    FS_OWNER_ENGINE = 0,
    FS_OWNER_CGAME = 1,
    FS_OWNER_SGAME = 2,
};

// Files over this size are refused by the opens for reading.
inline constexpr int64_t kMaxLegacyFileSize = 1000000000;

// From the loaded packages first, else from the home path. The length, or -1 with *handle
// 0. With a null handle only asks whether the file exists (1 or 0) and opens nothing.
int FS_FOpenFileRead(std::string_view name, int* handle);
// Truncates or creates the home-path file; throughTemporary writes "<name>.tmp" and puts it
// in place of the file when the handle is closed. The handle, or 0.
[[nodiscard]] int FS_FOpenFileWrite(std::string_view name, bool throughTemporary = false);
// Bytes read, short at the end.
int FS_Read(void* buffer, int length, int handle);
// The whole length, or 0 on failure.
int FS_Write(const void* buffer, int length, int handle);
// Origins: 0 from the current position, 1 from the end, 2 from the start. 0, or -1.
int FS_Seek(int handle, int64_t offset, int origin);
[[nodiscard]] int FS_FTell(int handle);
// 0, or -1 when the close or the replacing of the final file failed.
int FS_FCloseFile(int handle);
// Closes every handle of the owner; files written through a temporary file are discarded.
void FS_CloseAllForOwner(int32_t owner);
// Drops unless the handle is open (and, for writing, not a package file).
void FS_CheckHandle(int handle, bool forWriting);
// Drops unless the handle is 0 or belongs to the owner.
void FS_CheckHandleOwner(int handle, int32_t owner);
// Hands an open handle to a module (a package file a module opened).
void FS_SetHandleOwner(int handle, int32_t owner);
// The length of an open handle's file: a package file's stored length, else its size on disk.
[[nodiscard]] int64_t FS_FileLength(int handle, std::error_code& err);

// Formatted write of any length; the text's length, or 0 on failure.
int FS_WriteText(int handle, std::string_view text);
template <typename... Args>
int FS_Printf(int handle, std::string_view format, const Args&... args)
{
    return FS_WriteText(handle, Str::Format(format, args...));
}

// The whole file in a new[] block with a 0 byte after it (when buffer is not null). The
// length, or -1 with *buffer null.
int FS_ReadFile(std::string_view name, void** buffer);
void FS_FreeFile(void* buffer);
// Writes the home-path file in place. False when any step failed (logged).
bool FS_WriteFile(std::string_view name, const void* buffer, int length);
int FS_Delete(std::string_view name);
// Names of the package files directly in the directory, then of the home-path entries;
// extension "/" lists directories only, null lists every file. A null-terminated new[]
// array of new[] names.
[[nodiscard]] char** FS_ListFiles(std::string_view directory, const char* extension, int* count);
void FS_FreeFileList(char** list);

// What a module's legacy open answers.
struct FS_GameOpenResult {
    int result;
    int handle; // 0 when none
};
// The engine side of a module's open by mode, on name below the folder "game" of the home
// path: 0 read, 1 write, 2 append, 3 append with flush, 4 write through a temporary file.
// A failed open answers -1 with handle 0; without a wanted handle only mode 0 does
// anything (it tells whether the file exists). Any other mode drops.
[[nodiscard]] FS_GameOpenResult FS_Game_FOpenFileByMode(std::string_view name, bool wantHandle, uint32_t mode, int32_t owner);

// Closes every stream and frees every record; registered with atexit.
void FS_DestroyHandleTable();
