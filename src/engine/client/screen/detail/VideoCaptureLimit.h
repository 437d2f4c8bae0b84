#pragma once

#include <cstdint>

namespace Client::detail {

// The size an AVI file may reach before the capture goes on in a new file: 2147483647 unless
// a test lowers it. Set while no capture is open.
void SetAVIFileLimit(int64_t bytes);

} // namespace Client::detail
