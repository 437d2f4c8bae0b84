#pragma once

// Shader texts that the game hands over at run time, kept in order for the game's own use;
// the shader lookup does not read them.
struct dynamicShader_t {
    char* shadertext;
    dynamicShader_t* next;
};

// With a name and a text: appends the text unless a text of that name is kept already.
// With a name and no text: forgets that name's text. With neither: forgets all. False on
// a refused request.
[[nodiscard]] bool RE_LoadDynamicShader(const char* shadername, const char* shadertext);

// The first kept text, or null.
[[nodiscard]] const dynamicShader_t* R_DynamicShaders();
