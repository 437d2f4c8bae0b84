#pragma once

// Stops the downloads, the cgame module and the renderer (keeping its window), and clears
// the hunk, for a new start of them.
void CL_ShutdownSubsystems();
