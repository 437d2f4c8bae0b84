#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/memory/Hunk.h"
#include "engine/core/testing/DropClockFixture.h"
#include "engine/renderer/image/ImageLoad.h"
#include "engine/renderer/image/ImagePixels.h"
#include "engine/renderer/image/ImageTable.h"
#include "engine/renderer/image/TextureNames.h"
#include "engine/renderer/shader/ShaderTable.h"

namespace Renderer::Test {

// What the fake reader hands out: one block with the given bytes and sizes, and the
// compression bits it adds to the request.
struct FakeFile {
    std::vector<uint8_t> bytes;
    int32_t width = 8;
    int32_t height = 8;
    int32_t numLayers = 0;
    int32_t numMips = 1;
    int32_t addedBits = 0;
};

inline FakeFile& ServedFile()
{
    static FakeFile file;
    return file;
}

// Counts reads, so that a test sees whether a lookup loaded anything.
inline int& ReadCount()
{
    static int count = 0;
    return count;
}

inline void ServeFakeFile(const char*, uint8_t** pic, int32_t* width, int32_t* height, int32_t* numLayers,
    int32_t* numMips, imageParameters_t* parameters, uint8_t)
{
    const FakeFile& file = ServedFile();
    ReadCount()++;
    pic[0] = R_AllocImagePixels(file.bytes.size() ? file.bytes.size() : 1);
    if (!file.bytes.empty())
        std::memcpy(pic[0], file.bytes.data(), file.bytes.size());
    *width = file.width;
    *height = file.height;
    *numLayers = file.numLayers;
    *numMips = file.numMips;
    parameters->bits |= file.addedBits;
}

// A fresh hunk, image table and shader table headless (texture names from the counter),
// with the default logger at debug and no spam suppression, so every message is seen.
class ImageTableFixture : public Sys::detail::DropClockFixture {
protected:
    void SetUp() override
    {
        DropClockFixture::SetUp();
        Hunk_Init(96);
        Cvar::SetValue("logs.level.default", "debug");
        Cvar::SetValue("logs.suppression.enabled", "off");
        ServedFile() = {};
        ReadCount() = 0;
        R_SetTextureNameSource(TextureNameSource::Counter);
        R_InitImages();
        R_InitShaders();
    }

    void TearDown() override
    {
        R_ShutdownImages();
        R_ClearImageFileReaders();
        Hunk_Shutdown();
        Cvar::SetValue("logs.level.default", "notice");
        Cvar::SetValue("logs.suppression.enabled", "on");
        DropClockFixture::TearDown();
    }

    // Makes name readable through the fake reader.
    static void AddFile(const std::string& name) { R_SetImageFileReader(name, &ServeFakeFile); }
};

} // namespace Renderer::Test
