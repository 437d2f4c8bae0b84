// Registers and sets cvars with arbitrary names and values. The first byte picks the
// operation and the flags; the rest is split at the first 0x01 into name and value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/cmd/CmdRegistry.h"
#include "engine/core/cvar/Cvar.h"
#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/cvar/LegacyCvar.h"

namespace {

// Typed cvars must outlive every use of the registry that can reach them.
std::vector<std::unique_ptr<Cvar::CvarProxy>>& Owned()
{
    static std::vector<std::unique_ptr<Cvar::CvarProxy>> owned;
    return owned;
}

bool Quiet()
{
    // The registry's notices would flood the terminal and slow the run down.
    Cvar::SetValue("logs.level.default", "warning");
    return true;
}

// Flags that do not end the process: Latch is only called for the fuzzer's own typed cvars.
constexpr uint32_t kFlagsMask = Cvar::Archive | Cvar::UserInfo | Cvar::ServerInfo | Cvar::SystemInfo
    | Cvar::InitOnly | Cvar::LegacyLatch | Cvar::ReadOnly | Cvar::Temporary | Cvar::Cheat | Cvar::UserArchive;

void RegisterTyped(int kind, const std::string& name, uint32_t flags, const std::string& value)
{
    if (Owned().size() >= 4096)
        return;
    std::unique_ptr<Cvar::CvarProxy> cvar;
    switch (kind) {
    case 0:
        cvar = std::make_unique<Cvar::Cvar<bool>>(name, "fuzzed", flags, value.size() & 1);
        break;
    case 1:
        cvar = std::make_unique<Cvar::Range<Cvar::Cvar<int>>>(name, "fuzzed", flags, 0, -5, 5);
        break;
    case 2:
        cvar = std::make_unique<Cvar::Range<Cvar::Cvar<float>>>(name, "fuzzed", flags, 0.5f, 0.0f, 1.0f);
        break;
    case 3:
        cvar = std::make_unique<Cvar::Cvar<unsigned long>>(name, "fuzzed", flags, 7ul);
        break;
    case 4:
        cvar = std::make_unique<Cvar::Modified<Cvar::Cvar<std::string>>>(name, "fuzzed", flags, value);
        break;
    default:
        cvar = std::make_unique<Cvar::Cvar<ServerPrivate>>(name, "fuzzed", flags, ServerPrivate::LanOnly);
        break;
    }
    const Cvar::CvarRecord* record = Cvar::FindCvar(name);
    if (record && record->proxy == cvar.get() && (record->flags & Cvar::Latched) == 0 && (value.size() & 2))
        Cvar::Latch(*cvar);
    Owned().push_back(std::move(cvar));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = Quiet();
    (void)quiet;
    if (size < 2)
        return 0;
    uint8_t op = data[0];
    uint32_t flags = (static_cast<uint32_t>(data[1]) * 0x10101u) & kFlagsMask;
    std::string input(reinterpret_cast<const char*>(data + 2), size - 2);
    size_t split = input.find('\x01');
    std::string name = input.substr(0, split).substr(0, 24);
    std::string value = split == std::string::npos ? "" : input.substr(split + 1);

    // C strings cannot carry a NUL: the legacy calls are not made with one.
    bool legacyUsable = name.find('\0') == std::string::npos && value.find('\0') == std::string::npos;
    bool creates = op % 10 <= 1 || (op % 10 <= 3 && legacyUsable);
    switch (op % 10) {
    case 0:
        Cvar::SetValue(name, value);
        break;
    case 1:
        Cvar::SetValueForce(name, value);
        break;
    case 2:
        if (legacyUsable)
            Cvar_Set(name.c_str(), value.c_str());
        break;
    case 3:
        if (legacyUsable)
            (void)Cvar_Get(name.c_str(), value.c_str(), static_cast<int>(flags));
        break;
    case 4:
        RegisterTyped(op / 10 % 6, name, flags, value);
        break;
    case 5:
        // Not LegacyLatch: its view keeps the old text, so taking the bit away later would
        // leave a text behind that the check below cannot tell from a fault.
        (void)Cvar::AddFlags(name, flags & ~Cvar::LegacyLatch);
        (void)Cvar::ClearFlags(name, (flags >> 1) & ~Cvar::LegacyLatch);
        break;
    case 6:
        Cvar_Set("sv_cheats", (op & 0x10) ? "1" : "0");
        break;
    case 7:
        (void)Cvar::CompleteNames(name);
        (void)Cvar::InfoString(flags, (op & 0x10) ? Cvar::InfoSize::Big : Cvar::InfoSize::Normal);
        break;
    case 8:
        Cvar::Unregister(name);
        break;
    default:
        if (name.find('\0') == std::string::npos)
            Cvar_SetValue(name.c_str(), static_cast<float>(std::strtod(value.c_str(), nullptr)));
        break;
    }

    // Every record keeps a legacy view with its text, and the cvar's value is what GetValue
    // reads; a name the rule refuses never gets a record.
    const Cvar::CvarRecord* record = Cvar::FindCvar(name);
    if (record) {
        if (!record->legacy.text || !record->legacy.name || !record->legacy.resetText)
            std::abort();
        if (Cvar::GetValue(name) != record->value)
            std::abort();
        bool followsValue = !(record->flags & Cvar::LegacyLatch);
        if (followsValue && record->value.find('\0') == std::string::npos && record->value != record->legacy.text)
            std::abort();
    } else if (creates && Cmd::IsValidCvarName(name)) {
        std::abort();
    }
    return 0;
}
