#pragma once

// The positional link to the Mumble voice chat: a shared-memory object of the user's that
// Mumble creates and the client maps while it plays, writing the player's place each frame.

// On entering a game with cl_useMumble on; does nothing while linked.
void CL_LinkMumble();
// Each client frame while cl_useMumble is on: the current snapshot's player, written into
// the link when there is one.
void CL_UpdateMumble();
// On leaving a server: unmaps the link if there is one.
void CL_UnlinkMumble();

namespace Client {

[[nodiscard]] bool MumbleLinked();

} // namespace Client
