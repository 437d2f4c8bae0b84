#pragma once

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "engine/renderer/records/RendererImports.h"

namespace Renderer::Test {

// The files the font code reads through the import table, served from memory, with every
// name asked for in order.
struct ServedFontFiles {
    std::map<std::string, std::string> files;
    std::vector<std::string> requests;
};

inline ServedFontFiles& FontFiles()
{
    static ServedFontFiles served;
    return served;
}

inline std::string ReadWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

// Points the import table's file reading at FontFiles(), emptied.
inline void ServeFontFiles()
{
    FontFiles() = {};
    ri.FS_ReadFile = [](const char* name, void** buffer) {
        FontFiles().requests.emplace_back(name);
        const auto found = FontFiles().files.find(name);
        if (found == FontFiles().files.end())
            return -1;
        const std::string& bytes = found->second;
        void* copy = std::malloc(bytes.size() + 1);
        std::memcpy(copy, bytes.data(), bytes.size());
        static_cast<char*>(copy)[bytes.size()] = '\0';
        *buffer = copy;
        return static_cast<int>(bytes.size());
    };
    ri.FS_FreeFile = std::free;
}

} // namespace Renderer::Test
