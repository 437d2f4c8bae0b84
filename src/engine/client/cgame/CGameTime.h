#pragma once

// The server time the cgame renders, kept in step with the snapshots.

// Run once per client frame: the first usable snapshot makes the game active; then the
// rendered time advances and the estimate of the server's clock is corrected.
void CL_SetCGameTime();

// The game becomes active with the current snapshot.
void CL_EnterActiveState();
