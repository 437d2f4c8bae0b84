#pragma once

#include <string>
#include <system_error>
#include <vector>

// The script-text index: where each definition of the material scripts starts, by name,
// and the function tables the scripts define.

// Renderer start: reads the scripts of the loaded packages into the index.
void ScanAndLoadShaderFiles();

// The whole file at a path of the packages; empty with err set when it cannot be read.
using ShaderFileReader = std::string (*)(const std::string& path, std::error_code& err);
// ScanAndLoadShaderFiles over a listing of the "scripts" folder given in its order (names
// relative to the folder) and read through read. Later-listed files win.
void R_LoadShaderScripts(const std::vector<std::string>& listing, ShaderFileReader read);

// Empties the index and the function tables; the texts it pointed into stay with their
// owners.
void R_ClearShaderText();
// Adds the definition whose name is the first token at position; the text must outlive the
// index. Later additions are found first.
void R_AddShaderText(const char* position);
// The position of the first definition named name (letter case ignored), or null.
[[nodiscard]] const char* R_FindShaderText(const char* name);
// Every definition name the index holds, in the order the lookups try them per bucket.
[[nodiscard]] std::vector<std::string> R_ShaderTextNames();
