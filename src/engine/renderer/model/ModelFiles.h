#pragma once

#include <string>
#include <system_error>

// Where model and skin registration read their files: the packages, unless a test put a
// reader of its own in place.
using ModelFileReader = std::string (*)(const std::string& path, std::error_code& err);

// Null puts the package reader back.
void R_SetModelFileReader(ModelFileReader reader);

[[nodiscard]] std::string R_ReadModelFile(const std::string& path, std::error_code& err);
