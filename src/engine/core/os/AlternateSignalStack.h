#pragma once

namespace Sys {

// Gives the calling thread an alternate signal stack of its own, kept until the thread
// ends; nothing when it has one already. The fatal-signal handlers run there, so that a
// thread that overflowed its stack still reports the crash and sends its dump. Every thread
// of the engine that can fault calls it first.
void UseAlternateSignalStack();

} // namespace Sys
