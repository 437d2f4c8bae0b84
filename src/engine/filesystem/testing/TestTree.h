/*
 * Lets tests name files relative to a scratch folder; Path makes the full name that the other
 * helpers work on.
 */
#pragma once

// Test helper: a private temporary folder per test, removed with everything in it, with
// helpers that fill it and read it back.

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "engine/core/testing/ScratchDir.h"

namespace FS::Test {

class TestTree : private ScratchDir {
public:
    explicit TestTree(const char* base = nullptr)
        : ScratchDir(base)
    {
    }

    [[nodiscard]] const std::string& Root() const { return ScratchDir::Path(); }
    // An empty Root would turn "home" into "/home", so check Root first, as PakSetFixture does.
    [[nodiscard]] std::string Path(std::string_view relative) const { return Root() + "/" + std::string(relative); }

    // Writes a file, creating its folders.
    void Write(std::string_view relative, std::string_view contents = "") const
    {
        std::filesystem::path path = Path(relative);
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << contents;
    }
    void MakeDir(std::string_view relative) const { std::filesystem::create_directories(Path(relative)); }
    // The target is stored as given and need not exist; unlike Write, this does not create the
    // link's folder.
    void Link(std::string_view target, std::string_view relative) const
    {
        std::filesystem::create_symlink(std::string(target), Path(relative));
    }
    // A missing file reads as an empty string, just like an empty one.
    [[nodiscard]] std::string Read(std::string_view relative) const
    {
        std::ifstream in(Path(relative), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    [[nodiscard]] bool Exists(std::string_view relative) const
    {
        // symlink_status looks at the link itself, so a dangling link exists too.
        return std::filesystem::exists(std::filesystem::symlink_status(Path(relative)));
    }
    [[nodiscard]] bool IsEmpty() const { return std::filesystem::is_empty(Root()); }
};

} // namespace FS::Test
