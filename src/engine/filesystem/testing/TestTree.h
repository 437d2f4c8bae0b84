#pragma once

// Test helper: a private temporary folder per test, removed with everything in it.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace FS::Test {

class TestTree {
public:
    explicit TestTree(const char* base = nullptr)
    {
        std::string pattern = std::string(base ? base : std::filesystem::temp_directory_path().c_str()) + "/vexmor-fs-XXXXXX";
        char* made = ::mkdtemp(pattern.data());
        m_root = made ? made : "";
    }
    ~TestTree()
    {
        std::error_code ignored;
        if (!m_root.empty())
            std::filesystem::remove_all(m_root, ignored);
    }
    TestTree(const TestTree&) = delete;
    TestTree& operator=(const TestTree&) = delete;

    [[nodiscard]] const std::string& Root() const { return m_root; }
    [[nodiscard]] std::string Path(std::string_view relative) const { return m_root + "/" + std::string(relative); }

    // Writes a file, creating its folders.
    void Write(std::string_view relative, std::string_view contents = "") const
    {
        std::filesystem::path path = Path(relative);
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << contents;
    }
    void MakeDir(std::string_view relative) const { std::filesystem::create_directories(Path(relative)); }
    void Link(std::string_view target, std::string_view relative) const
    {
        std::filesystem::create_symlink(std::string(target), Path(relative));
    }
    [[nodiscard]] std::string Read(std::string_view relative) const
    {
        std::ifstream in(Path(relative), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    [[nodiscard]] bool Exists(std::string_view relative) const
    {
        return std::filesystem::exists(std::filesystem::symlink_status(Path(relative)));
    }
    [[nodiscard]] bool IsEmpty() const { return std::filesystem::is_empty(m_root); }

private:
    std::string m_root;
};

} // namespace FS::Test
