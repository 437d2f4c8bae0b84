#pragma once

#include <memory>

namespace Audio {

class LoopingSound;

// The one music track, none when no music plays.
[[nodiscard]] std::shared_ptr<LoopingSound>& Music();

} // namespace Audio
