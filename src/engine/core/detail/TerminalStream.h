#pragma once

#include <cstdio>

// Where the terminal target writes: standard error, or a stream a test or benchmark gives.
namespace Log::detail {

void SetTerminalStream(std::FILE* stream);

} // namespace Log::detail
