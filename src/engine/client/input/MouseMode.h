#pragma once

// The mouse mode: 0 relative motion (the cursor hidden and the pointer grabbed), 1 positions
// under a hidden cursor, 2 positions under the system cursor. in_nograb turns 0 into 2. A
// mode that is out of range, or 0 and 1 while the window is minimised or unfocused, is
// refused with a log line and the current mode kept. Main thread only.
void IN_ChangeMouseMode(int mode);

// The mode in force.
[[nodiscard]] int IN_MouseMode();
