#pragma once

#include <string>

#include <gtest/gtest.h>

#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/memory/Hunk.h"
#include "engine/core/testing/DropClockFixture.h"
#include "engine/renderer/records/detail/NullBackEndCalls.h"
#include "engine/renderer/image/ImageLoad.h"
#include "engine/renderer/image/ImageTable.h"
#include "engine/renderer/image/TextureNames.h"
#include "engine/renderer/shader/ShaderTable.h"
#include "engine/renderer/testing/FakeImageFile.h"
#include "engine/renderer/testing/NullBackEnd.h"

namespace Renderer::Test {

// A fresh hunk, image table and shader table headless (texture names from the counter, the
// null back end), with the default logger at debug and no spam suppression, so every message
// is seen.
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
        Renderer::detail::ForgetBuffersWithoutGL();
        Hunk_Shutdown();
        Cvar::SetValue("logs.level.default", "notice");
        Cvar::SetValue("logs.suppression.enabled", "on");
        DropClockFixture::TearDown();
    }

    // Makes name readable through the fake reader.
    static void AddFile(const std::string& name) { R_SetImageFileReader(name, &ServeFakeFile); }

    NullBackEnd nullBackEnd;
};

} // namespace Renderer::Test
