#pragma once

namespace GLimp::detail {

// Under a leak checker: keeps the GL driver libraries loaded until the process ends. SDL
// unloads GL when its video stops, and the driver would take the names of its frames with
// it, so that its own leaks at exit could not be told from ours. Does nothing otherwise.
void KeepDriverLoaded();

} // namespace GLimp::detail
