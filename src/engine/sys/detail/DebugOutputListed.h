#pragma once

namespace GLimp::detail {

// Whether the context's own extension list names ARB_debug_output, as last read: the
// markers need it, and GLEW's flag may say yes to a driver without it.
bool& DebugOutputListed();

} // namespace GLimp::detail
