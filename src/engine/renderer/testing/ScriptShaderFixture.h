#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/testing/CaptureTarget.h"
#include "engine/renderer/shader/ShaderScripts.h"
#include "engine/renderer/shader/ShaderTable.h"
#include "engine/renderer/testing/ImageTableFixture.h"
#include "engine/sys/GLimp.h"

namespace Renderer::Test {

// Definitions given through the script-text index, finished into the shader table. The
// mapping switches of the GLSL start are off unless a test turns them on.
class ScriptShaderFixture : public ImageTableFixture {
protected:
    void SetUp() override
    {
        GLimp_Config2() = {};
        ImageTableFixture::SetUp();
    }
    void TearDown() override
    {
        Cvar_Set("r_printShaders", "0");
        Cvar::SetValue("r_dpMaterial", "0");
        Cvar::SetValue("r_dpBlend", "0");
        Cvar::SetValue("r_lightMode", "3");
        GLimp_Config2() = {};
        ImageTableFixture::TearDown();
    }

    // Sets a legacy renderer setting at once, also while a renderer start holds it latched.
    static void SetLegacyNow(const char* name, const char* defaultValue, const char* value)
    {
        (void)Cvar_Get(name, defaultValue, 0);
        const Cvar::CvarRecord* record = Cvar::FindCvar(name);
        const bool latched = record && (record->flags & Cvar::LegacyLatch);
        (void)Cvar::ClearFlags(name, Cvar::LegacyLatch);
        Cvar_Set(name, value);
        if (latched)
            (void)Cvar::AddFlags(name, Cvar::LegacyLatch);
    }

    // The text must outlive the lookups.
    const char* Add(std::string text)
    {
        texts.push_back(std::make_unique<std::string>(std::move(text)));
        R_AddShaderText(texts.back()->c_str());
        return texts.back()->c_str();
    }

    // The shader the definition "name { body }" gives, and what its finishing logged.
    const shader_t& Define(const std::string& name, const std::string& body, shaderType_t type, std::string* log)
    {
        Add(name + "\n{\n" + body + "\n}\n");
        CaptureTarget capture;
        const shader_t* shader = R_FindShader(name.c_str(), type, 0);
        *log = capture.Text();
        return *shader;
    }

    std::vector<std::unique_ptr<std::string>> texts;
};

inline int StageCount(const shader_t& shader)
{
    return static_cast<int>(shader.stageEnd - shader.stageList);
}

} // namespace Renderer::Test
