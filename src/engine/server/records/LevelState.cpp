#include "engine/server/records/LevelState.h"

#include <memory>

levelState_t levelState;

void SV_ClearServer()
{
    // Rebuilt in place: a cleared copy would be megabytes on the stack.
    std::destroy_at(&levelState);
    std::construct_at(&levelState);
}
