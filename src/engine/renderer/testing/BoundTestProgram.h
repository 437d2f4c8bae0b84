#pragma once

#include <cstdint>

#include "engine/renderer/program/GLShader.h"

// A program of one permutation "bound" without GL: location of the n-th uniform is 10 + n,
// and the cache slots follow one another as the preparation lays them out.
struct BoundProgram : GLShader {
    explicit BoundProgram(bool material)
        : GLShader(material ? "fakeMaterial" : "fake", "fake", material,
            static_cast<uint32_t>(Stages::Vertex) | static_cast<uint32_t>(Stages::Fragment), 0)
    {
    }
    void Bind()
    {
        uint64_t offset = 0;
        record.uniformLocations.clear();
        for (size_t i = 0; i < uniforms.size(); ++i) {
            uniforms[i]->index = i;
            uniforms[i]->storageOffset = offset;
            offset += uniforms[i]->GetSize();
            record.uniformLocations.push_back(static_cast<int32_t>(10 + i));
        }
        record.uniformStorage.assign(offset, 0);
        SetCurrentProgram(record);
    }
    shaderProgram_t record;
};
