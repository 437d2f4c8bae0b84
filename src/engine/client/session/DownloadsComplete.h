#pragma once

// The end of the downloads of a connection. With something downloaded the packages are
// loaded again and the server is told, to send a new gamestate; with nothing downloaded the
// map loads: the state becomes Loading, the subsystems restart and a fresh cgame starts.
void CL_DownloadsComplete();

// The application's event loop, which the client library cannot name; none runs until the
// application sets it.
using EventLoopFunction = void (*)();
void CL_SetEventLoopFunction(EventLoopFunction function);
