#pragma once

#include <string>

#include "engine/core/errors/Errors.h"

namespace Sys::detail {

// The message of the drop that the call raises, or noDrop when it returns normally.
template <typename Call>
std::string DropMessage(Call&& call, std::string noDrop = "")
{
    try {
        call();
    } catch (const DropErr& drop) {
        return drop.message();
    }
    return noDrop;
}

} // namespace Sys::detail
