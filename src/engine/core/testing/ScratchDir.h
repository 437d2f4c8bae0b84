#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

// A fresh directory for one test, under base (TMPDIR, else /tmp, when none is given),
// removed with everything in it afterwards.
class ScratchDir {
public:
    explicit ScratchDir(const char* base = nullptr)
    {
        if (!base)
            base = std::getenv("TMPDIR");
        std::string pattern = std::string(base ? base : "/tmp") + "/vexmor-test-XXXXXX";
        if (::mkdtemp(pattern.data()))
            m_path = pattern;
    }
    ~ScratchDir()
    {
        std::error_code ignored;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    // Empty when the directory could not be made.
    [[nodiscard]] const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};
