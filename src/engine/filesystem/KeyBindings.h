#pragma once

// FIXME: a stand-in for the client's key bindings, which do not exist yet. It writes an empty
// binding set (the line "unbindall") so that keybindings.cfg and "writebindings" work; the
// client replaces it with the real writer and sets the mark when a binding changes.
namespace Keyboard {

// Set when a binding changed since keybindings.cfg was last written.
extern bool bindingsModified;

// Writes the key-binding script to the open legacy file handle, which stays open.
void WriteBindings(int handle);

} // namespace Keyboard
