#pragma once

namespace Sys {

// Blocks the termination signals (SIGTERM, SIGINT, SIGQUIT, SIGPIPE, SIGHUP) in the calling
// thread, which every later thread inherits, and starts the thread that alone receives
// them. Failing to start it is fatal.
void StartSignalThread();

// Ends the signal thread started by StartSignalThread and waits until it is gone; nothing
// when none runs. Termination signals that come meanwhile stay pending (blocked) for the
// next signal thread, even across an exec. Before a fork: a thread running at that moment
// may hold a lock (the allocator's, the command buffer's) that then stays locked forever in
// the child.
void StopSignalThread();

// The handling of the first termination signal, on the signal thread: queues "quit" to run
// next, ahead of what is queued already; the
// next signal, taken no earlier than 2 seconds later, forces a fatal shut-down; from then
// on a signal at least 1 second after that ends the process at once with status 255.
void TerminationSignalHandler(int signal);

// Ignores SIGXFSZ for the whole process (and what it starts): a write past the file-size
// limit then fails with EFBIG and is reported by its writer, instead of ending the engine
// without a word.
void IgnoreFileSizeLimitSignal();

} // namespace Sys
