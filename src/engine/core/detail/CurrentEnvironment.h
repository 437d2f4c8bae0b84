#pragma once

namespace Cmd {
class Environment;
}

namespace Cmd::detail {

// The environment of the running command; ExecuteCommand swaps it around one Run.
Environment*& CurrentEnv();

} // namespace Cmd::detail
