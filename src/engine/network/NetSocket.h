#pragma once

#include "engine/core/os/OwnedFd.h"

namespace Net {

// Owns one socket descriptor and closes it when destroyed. An empty owner holds -1.
using SocketFd = Sys::OwnedFd;

} // namespace Net
