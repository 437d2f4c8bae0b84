#pragma once

#include "engine/core/log/LogTarget.h"

// Seams for tests of the dispatch: swap a slot's target and clear its pending list.
namespace Log::detail {

Target* ExchangeTarget(TargetSlot slot, Target* target);
void ClearPending(TargetSlot slot);

} // namespace Log::detail
