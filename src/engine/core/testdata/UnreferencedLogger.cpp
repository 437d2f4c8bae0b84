// Nothing refers to this translation unit: the tests check that its logger and level
// cvar still registered, as the static objects of every subsystem must.
#include "engine/core/log/Log.h"

namespace {

Log::Logger unreferencedLogger("test.unreferenced", "[U]", Log::Level::WARNING);

} // namespace
