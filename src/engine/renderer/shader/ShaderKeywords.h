#pragma once

// Applies the general shader keyword token, whose arguments follow at *text, to the work
// record.
void ParseShaderKeyword(const char* token, const char** text);
