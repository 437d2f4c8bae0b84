#pragma once

#include "engine/core/event/KeyboardKey.h"

// A key pressed while the graphical console is open: editing, history, completion and
// scrolling. Nothing happens while Alt, Command, Mode or Windows is held; with NumLock on the
// keypad's editing keys type digits instead. Main thread only.
void Con_HandleKey(Keyboard::Key key);
