#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "engine/core/cmd/CmdBase.h"
#include "engine/filesystem/Errors.h"
#include "engine/filesystem/File.h"
#include "engine/filesystem/RawPath.h"

namespace FS {

// The absolute, symlink-free per-user writable tree; set once by FS::Initialize.
extern std::string homePath;

// (candidate, description) pairs for console argument completion.
using CompletionList = Cmd::CompletionList;

} // namespace FS

// Names relative to FS::homePath. Each name must pass FS::Path::IsValid (directories only where
// said); an invalid name fails with invalid_filename before any system call.
namespace FS::HomePath {

[[nodiscard]] File OpenMode(std::string_view name, openMode mode, std::error_code& err = ThrowingError);
[[nodiscard]] File OpenMode(std::string_view name, openMode mode, FileAccess access, std::error_code& err = ThrowingError);
[[nodiscard]] File OpenWrite(std::string_view name, std::error_code& err = ThrowingError);
// False for an invalid name.
[[nodiscard]] bool FileExists(std::string_view name);
[[nodiscard]] int64_t FileTimestamp(std::string_view name, std::error_code& err = ThrowingError);
void DeleteFile(std::string_view name, std::error_code& err = ThrowingError);
void MoveFile(std::string_view dest, std::string_view source, std::error_code& err = ThrowingError);
// The empty name lists the home path itself.
[[nodiscard]] RawPath::DirectoryRange ListFiles(std::string_view name, std::error_code& err = ThrowingError);
[[nodiscard]] RawPath::RecursiveDirectoryRange ListFilesRecursive(std::string_view name, std::error_code& err = ThrowingError);

// File names under root/<directory of prefix> that start with prefix, optionally of one
// extension (with its dot); with allowSubdirs folders are offered too. Unsorted.
[[nodiscard]] CompletionList CompleteFilename(std::string_view prefix, std::string_view root, std::string_view extension,
    bool allowSubdirs, bool stripExtension);

} // namespace FS::HomePath
