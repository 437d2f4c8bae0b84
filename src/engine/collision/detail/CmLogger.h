#pragma once

#include "engine/core/log/Log.h"

namespace Collision::detail {

// The collision model's logger, "common.cm": one object, since each logger of a name
// registers that name's level setting.
extern const Log::Logger cmLogger;

} // namespace Collision::detail
