#pragma once

// Once per client frame from the primed state on, the player's input of the frame becomes
// one new usercmd in the ring: key buttons turn and move, the mouse and the controller add
// to both, the cgame's buttons become button bits and a double tap of a movement key is
// noticed. Main thread only.

// Writes commands[commandNumber mod 64] after incrementing commandNumber.
void CL_BuildUsercmd();

// The event loop's input: relative mouse motion summed into the current slot, and a
// controller axis value; an axis outside 0 to 5 drops "CL_JoystickEvent: bad axis %i".
void CL_MouseEvent(int dx, int dy);
void CL_JoystickEvent(int axis, int value);
