#pragma once

// What the two NaCl loader stand-ins share: they run only files that this build produced,
// listed with their MD5 digests in "module-digests" beside the stand-ins' own executables.

#include <string>
#include <vector>

namespace LoaderStandIn {

// The folder of the running executable itself (not of the name it was started by).
std::string OwnFolder();

// The whole file; false when it cannot be read.
bool ReadWholeFile(const std::string& path, std::string& bytes);

// True when the digest of the file's bytes is in the build's list.
bool IsBuildProduct(const std::string& bytes);

// Prints "<tool>: <message>" to stderr and ends with status 2.
[[noreturn]] void Refuse(const char* tool, const std::string& message);

// Every argument preceded by one blank.
std::string Join(const std::vector<std::string>& arguments);

// Replaces the process by the program with an empty environment; refuses when that fails.
[[noreturn]] void Exec(const char* tool, const std::vector<std::string>& arguments);

// Loads the module file into memory and runs it from there with an empty environment, as
// a loader reads its module rather than executing the file: an extracted module need not
// be executable. Refuses when that fails.
[[noreturn]] void RunModule(const char* tool, const std::string& path, const std::string& bytes,
    const std::vector<std::string>& arguments);

} // namespace LoaderStandIn
