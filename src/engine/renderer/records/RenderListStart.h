#pragma once

// Run by the command executor before each command list, on the thread that executes it. The
// material system's new-list flag sits above the executor, so the renderer start points this
// at it; null while nothing needs to know.
extern void (*renderListStart)();
