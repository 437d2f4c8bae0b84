/*
 * Defines the logger object that the collision code shares.
 */
#include "engine/collision/detail/CmLogger.h"

namespace Collision::detail {

const Log::Logger cmLogger("common.cm");

} // namespace Collision::detail
