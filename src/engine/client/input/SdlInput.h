#pragma once

// SDL's input as the engine's events. Main thread only.

// Polls the controller or the joystick, queues a focus event when the focus changed and,
// while SDL's video runs, drains SDL's event queue into the event ring. The window's close
// quits at once with "Closed window". The engine frame calls it after every pass of its
// event loop.
void IN_HandleSDLEvents();

// Queues a focus event when the value differs from the last one sent.
void IN_SetFocus(bool focused);

// A new cgame's start: key, motion and button events are dropped until the client frame
// ends, and the focus is sent to the new module again.
void IN_ResetForNewCGame();
// The client frame's end, which ends that drop.
void IN_EndFrame();

[[nodiscard]] bool IN_IsInputDropped();
// The focus value last sent.
[[nodiscard]] bool IN_FocusSent();
