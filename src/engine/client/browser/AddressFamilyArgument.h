#pragma once

#include "engine/network/NetAddress.h"

// The family that a "-4" or "-6" argument asks for; any family for a null argument and,
// with a warning, for any other text.
[[nodiscard]] Net::AddressFamily CL_AddressFamilyArgument(const char* type);
