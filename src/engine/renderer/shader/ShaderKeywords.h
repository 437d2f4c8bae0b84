#pragma once

enum class KeywordResult {
    Continue,
    // The definition is unusable: the shader becomes a default shader at once.
    MakeDefault,
};

// Applies the general shader keyword token, whose arguments follow at *text, to the work
// record.
[[nodiscard]] KeywordResult ParseShaderKeyword(const char* token, const char** text);
