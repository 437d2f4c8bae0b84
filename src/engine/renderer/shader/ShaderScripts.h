#pragma once

// The script-text index: where each definition of the material scripts starts, by name.

// Renderer start: reads the scripts of the loaded packages into the index.
void ScanAndLoadShaderFiles();

// Empties the index; the texts it pointed into stay with their owners.
void R_ClearShaderText();
// Adds the definition whose name is the first token at position; the text must outlive the
// index. Later additions are found first.
void R_AddShaderText(const char* position);
// The position of the first definition named name (letter case ignored), or null.
[[nodiscard]] const char* R_FindShaderText(const char* name);
