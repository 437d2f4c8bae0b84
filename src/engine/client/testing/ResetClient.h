#pragma once

// Back to a disconnected client that no one owns the input of, with its key states cleared,
// no input dropped and no console handlers or cgame consumer registered.
namespace Client {

void ResetForTests();

} // namespace Client
