#pragma once

// FIXME: stands in for the input's mouse modes until SDL input owns them: it only records
// the mode it is asked for.
void IN_ChangeMouseMode(int mode);

// The mode last asked for; 0 before any.
[[nodiscard]] int IN_RequestedMouseMode();
