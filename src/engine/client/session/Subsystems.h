#pragma once

// Stops what a map needs, for a new start of it: the sounds, the downloads, the cgame module
// and the renderer (keeping its window), AVI capture, demo recording and a game module that
// no local server runs any more; then clears the hunk.
void CL_ShutdownSubsystems();
