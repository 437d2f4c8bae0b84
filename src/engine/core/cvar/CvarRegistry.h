#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/string/NameKey.h"

// The console variable registry: one record per cvar, keyed by the name with ASCII case
// ignored; the stored form of a name is the first one used. Records are never moved or
// freed while the program runs, so the legacy views handed out stay valid.
//
// Threads: the registry changes on the main thread only (commands, the frame, start-up, the
// game modules' requests). Other threads (log targets, fatal errors) may read values with
// GetValue: writes of a value and insertions take a lock that GetValue shares. Proxies are
// called and messages logged with no lock held.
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
    // Detaches the record (it becomes user-created again, ready to be adopted) so that the
    // registry never calls a destroyed proxy: loggers and tests make short-lived cvars.
    virtual ~CvarProxy();
    CvarProxy(const CvarProxy&) = delete;
    CvarProxy& operator=(const CvarProxy&) = delete;

    [[nodiscard]] virtual ChangeResult OnValueChanged(const std::string& text) = 0;

    [[nodiscard]] const std::string& Name() const { return m_name; }
    [[nodiscard]] uint32_t Flags() const { return m_flags; }
    [[nodiscard]] const std::string& DefaultValue() const { return m_defaultValue; }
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
    std::string name; // the stored form, the first one used
    std::string value;
    std::string defaultValue;
    // The value accepted while the cvar is Latched, waiting for the next Latch.
    std::optional<std::string> latchedValue;
    uint32_t flags = 0;
    std::string description;
    CvarProxy* proxy = nullptr; // not owned; null for user-created and legacy cvars
    // Holds a password: its value never appears in a refusal or warning. A property of the
    // registry, not a flag bit, so that nothing sent to peers changes.
    bool secret = false;
    // Created by a server's system information: an owner registering later without the
    // SystemInfo flag starts from its own default, not from what the server chose.
    bool fromServer = false;
    LegacyCvar legacy;
};

using CvarMap = std::unordered_map<std::string, std::unique_ptr<CvarRecord>, Str::NameHash, Str::NameEqual>;

// The registry, created on first use. Iteration follows the hash table, unsorted. Main
// thread only.
[[nodiscard]] const CvarMap& GetCvarMap();

// The record, or null. Main thread only.
[[nodiscard]] CvarRecord* FindCvar(std::string_view name);
// A copy of the record's fields (without its legacy view), or false when none of that name
// exists.
[[nodiscard]] bool FindCvar(std::string_view name, CvarRecord& out);

// Creates the record, or adopts an existing one (its value is offered to the proxy first,
// then the default). False for an invalid name or a second registration with a proxy.
bool Register(CvarProxy* proxy, std::string_view name, std::string_view description, uint32_t flags,
    std::string_view defaultValue);

// The value of a cvar, or the empty text when none of that name exists. Any thread.
[[nodiscard]] std::string GetValue(std::string_view name);

// Sets a cvar's value with the permission checks, creating a user-created record when
// none exists.
void SetValue(std::string_view name, std::string value);

// Sets a cvar even when it is read-only or init-only (the command line's -set); warns when
// the cvar is neither.
void SetValueForce(std::string_view name, std::string value);

// False when no cvar of that name exists. Archive bits are refused for a Temporary cvar.
// Both add the bits to the changed-flags mask.
bool AddFlags(std::string_view name, uint32_t flags);
bool ClearFlags(std::string_view name, uint32_t flags);

// Makes the proxy's cvar Latched and applies its pending value. Fatal when the proxy's name
// has no record with a proxy.
void Latch(CvarProxy& proxy);

// The record loses its proxy and becomes user-created again, ready to be adopted.
void Unregister(std::string_view name);

// Switching cheats off resets every Cheat cvar to its default. sv_cheats calls it.
void SetCheatsAllowed(bool allowed);
[[nodiscard]] bool CheatsAllowed();

// The union of the legacy flags of every cvar whose legacy text changed, and of the bits
// given to AddFlags and ClearFlags, since the reader cleared them: the configuration
// write-back reads Archive and UserArchive, the info-string senders the info bits.
[[nodiscard]] uint32_t ChangedFlags();
void ClearChangedFlags(uint32_t flags);
// Adds bits to the mask without a cvar of their own: a new alias marks the archive bits so
// that the next frame writes the configuration back.
void AddChangedFlags(uint32_t flags);

// The capacity of an info string: 1024 bytes, or 8192 for a big one.
enum class InfoSize { Normal, Big };

// The info string of every cvar that shares a bit with the mask, of the size given. The
// buffer stays valid until the next call.
[[nodiscard]] const char* InfoString(uint32_t flags, InfoSize size);

// (name, description) of every cvar whose name begins with the prefix, ASCII case ignored,
// sorted and folded for the console.
[[nodiscard]] std::vector<std::pair<std::string, std::string>> CompleteNames(std::string_view prefix);

// Whether the cvar holds a secret: the passwords of the remote console (server and client),
// of the private slots and of the SOCKS relay, and any cvar whose name contains "password"
// in any letter case. Decided by the name alone, so it holds before the cvar registers.
[[nodiscard]] bool IsSecret(std::string_view name);

// What messages show instead of a secret value.
inline constexpr std::string_view kSecretMask = "********";

} // namespace Cvar
