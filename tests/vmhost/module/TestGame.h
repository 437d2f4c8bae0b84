#pragma once

namespace TestModule {

// The test game module: sends its handshake, then serves the engine on the descriptor
// until the exit request. Returns the process exit status of the executable form.
//
// The handshake is fixed when the module is built (TEST_MODULE_PROTOCOL, _ABI,
// _UNRELEASED, _SILENT), since the module cannot ask the engine anything before it. What
// it does afterwards it learns from the cvar "test.<name>.scenario", read over the channel
// while it serves the engine's first call:
//   ""           serve the engine
//   "crash"      die of SIGSEGV inside the first call
//   "exitcode"   exit with status 3 inside the first call
//   "ignoreexit" stay alive, without reading, after the exit request
//   "unread"     after answering the first call, send the engine messages it has not asked
//                for, pause 200 ms, and once the exit request is read write "exit read" to
//                the file that the cvar "test.<name>.marker" names
//   "services"   register the command "<name>_cmd" (twice) and the cvar "test.<name>.var"
//                (default "5"); the command's first argument picks what it does with the
//                engine's services, reporting through the cvars test.<name>.lastcmd,
//                .tokens and .result
//   "game..."    play the small test game of game/SGame.h (an sgame protocol peer)
//   "cgame..."   be the test cgame of game/CGame.h (a cgame protocol peer)
int RunModule(int fd);

} // namespace TestModule
