#pragma once

#include <cstdint>
#include <vector>

// One permutation of a program: GL object names, 0 for none. A fresh record is all zeros.
struct shaderProgram_t {
    uint32_t program = 0;
    uint32_t VS = 0;
    uint32_t FS = 0;
    uint32_t CS = 0;
    uint32_t attribs = 0;
    std::vector<int32_t> uniformLocations;
    std::vector<uint32_t> uniformBlockIndexes;
    std::vector<uint8_t> uniformStorage;
};
