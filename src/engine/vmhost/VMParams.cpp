/*
 * Reads VM settings from cvars by name. The constructor only builds the four names; each getter
 * looks its cvar up again through BoolCvar or IntCvar, so no value is kept here.
 */
#include "engine/vmhost/VMParams.h"

#include <algorithm>

#include "engine/core/cvar/Cvar.h"
#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/string/String.h"

namespace VM {

namespace {

bool BoolCvar(const std::string& name, bool defaultValue)
{
    // Left unset on purpose: it is returned only after Parse has succeeded.
    bool value;
    if (!Cvar::CvarTraits<bool>::Parse(Cvar::GetValue(name), value))
        return defaultValue;
    return value;
}

int IntCvar(const std::string& name, int defaultValue)
{
    int value;
    if (!Str::ParseInt(value, Cvar::GetValue(name)))
        return defaultValue;
    return value;
}

} // namespace

VMParams::VMParams(const std::string& name)
    : m_logSyscalls("vm." + name + ".logSyscalls")
    , m_type("vm." + name + ".type")
    , m_debug("vm." + name + ".debug")
    , m_debugLoader("vm." + name + ".debugLoader")
{
}

bool VMParams::LogSyscalls() const { return BoolCvar(m_logSyscalls, false); }
int VMParams::Type() const { return IntCvar(m_type, 0); }
bool VMParams::Debug() const { return BoolCvar(m_debug, false); }
// The clamp runs after the fallback, so 9 gives 5, -2 gives 0 and unparsable text gives 1.
int VMParams::DebugLoader() const { return std::clamp(IntCvar(m_debugLoader, 1), 0, 5); }

bool NaclQualification() { return BoolCvar("vm.nacl.qualification", true); }
bool NaclBootstrap() { return BoolCvar("vm.nacl.bootstrap", true); }

} // namespace VM
