/*
 * Passes commands to a Python script through files and hands back its answers as lines. Each run
 * gets a temporary directory of its own, which is removed with its contents once the answers are
 * in memory.
 */
#pragma once

// Runs one of the independent Python coders of testdata/ over a command file, for the tests
// that compare the engine's bits with theirs.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace NetworkTest {

inline std::string Hex(const std::vector<uint8_t>& bytes)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (const uint8_t b : bytes) {
        // The high half comes first and leading zeros stay, so 0x0f becomes "0f".
        text += kDigits[b >> 4];
        text += kDigits[b & 15];
    }
    return text;
}

struct ReferenceTempDir {
    ReferenceTempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "vexmor-netref-XXXXXX").string();
        // The call replaces the six X characters in place, so path can only be set afterwards.
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        path = pattern;
    }
    ~ReferenceTempDir() { std::filesystem::remove_all(path); }
    // A copy would remove the same directory a second time, possibly while it is still in use.
    ReferenceTempDir(const ReferenceTempDir&) = delete;
    ReferenceTempDir& operator=(const ReferenceTempDir&) = delete;
    std::filesystem::path path;
};

// The answer lines of testdata/<script> for the command lines.
inline std::vector<std::string> RunReference(const std::string& script, const std::vector<std::string>& commands)
{
    ReferenceTempDir dir;
    const std::filesystem::path in = dir.path / "commands.txt";
    const std::filesystem::path out = dir.path / "answers.txt";
    {
        // The inner scope closes the stream, so all commands are on disk before the script starts.
        std::ofstream file(in);
        for (const std::string& line : commands)
            file << line << '\n';
    }
    const std::string path = VEXMOR_SOURCE_DIR "/src/engine/network/testdata/" + script;
    const std::string command = "python3 '" + path + "' '" + in.string() + "' '" + out.string() + "'";
    // A failing script marks the test as failed but does not stop it; without an answer file the
    // result is empty.
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::vector<std::string> answers;
    std::ifstream file(out);
    for (std::string line; std::getline(file, line);)
        answers.push_back(line);
    return answers;
}

} // namespace NetworkTest
