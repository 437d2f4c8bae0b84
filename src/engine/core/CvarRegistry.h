#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The console variable registry: one record per cvar, keyed by the name with ASCII case
// ignored; the stored form of a name is the first one used. Records are never freed while
// the program runs. Loggers read cvars from any thread, so the registry is guarded by a
// reader-writer lock; proxies are called and messages logged only with the lock released.
namespace Cvar {

enum CvarFlag : uint32_t {
    Archive = 0x1,
    UserInfo = 0x2,
    ServerInfo = 0x4,
    SystemInfo = 0x8,
    InitOnly = 0x10,
    LegacyLatch = 0x20,
    ReadOnly = 0x40,
    UserCreated = 0x80,
    Temporary = 0x100,
    Cheat = 0x200,
    UserArchive = 0x4000,
    Latched = 0x8000,
};

// What a typed cvar answers when offered a text: accepted with its description, or
// refused with the reason.
struct ChangeResult {
    bool accepted;
    std::string text;
};

// The typed object that owns a cvar. It registers itself (from the most derived
// constructor) and from then on hears every accepted value through OnValueChanged.
class CvarProxy {
public:
    CvarProxy(std::string name, uint32_t flags, std::string defaultValue);
    // Detaches the record so that the registry never calls a destroyed proxy.
    virtual ~CvarProxy();
    CvarProxy(const CvarProxy&) = delete;
    CvarProxy& operator=(const CvarProxy&) = delete;

    [[nodiscard]] virtual ChangeResult OnValueChanged(const std::string& text) = 0;

    [[nodiscard]] const std::string& Name() const { return m_name; }
    // The ordinary set of the registry; the typed value follows only if the text is accepted.
    void SetValue(std::string text);

protected:
    void Register(const std::string& description);

private:
    std::string m_name;
    uint32_t m_flags;
    std::string m_defaultValue;
};

struct CvarRecord {
    std::string value;
    std::string defaultValue;
    uint32_t flags = 0;
    std::string description;
    CvarProxy* proxy = nullptr;
};

// Creates the record, or adopts an existing one (its value is offered to the proxy first,
// then the default). False for an invalid name or a second registration with a proxy.
bool Register(CvarProxy* proxy, std::string_view name, std::string_view description, uint32_t flags,
    std::string_view defaultValue);

// A snapshot of the record, or false when none of that name exists.
[[nodiscard]] bool FindCvar(std::string_view name, CvarRecord& out);

// The value of a cvar, or the empty text when none of that name exists.
[[nodiscard]] std::string GetValue(std::string_view name);

// Sets a cvar's value with the permission checks, creating a user-created record when
// none exists.
void SetValue(std::string_view name, std::string value);

// Sets a cvar even when it is read-only or init-only (the command line's -set).
void SetValueForce(std::string_view name, std::string value);

// The record loses its proxy and becomes user-created again, ready to be adopted.
void Unregister(std::string_view name);

} // namespace Cvar
