/*
 * Keeps the process-wide table of console variables and mediates between text values and the typed
 * objects that own them. A set or an adoption works in steps: checks and record changes under the
 * exclusive lock, the call to the proxy with the lock released, then a second lock to store the
 * outcome. Because the lock is dropped in between, the record is looked up again by name, which
 * relies on records never being erased. Losing a proxy only marks a record as user-created, so its
 * value waits for the next owner.
 */
#include "engine/core/CvarRegistry.h"

#include <memory>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <utility>

#include "engine/core/Log.h"

namespace Cvar {

namespace {

char LowerAscii(char c)
{
    // Only A to Z move: 'C' is 2 past 'A' and becomes 'a' + 2, which is 'c'. Other bytes stay as
    // they are, whatever the locale.
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Must fold exactly as FoldedEqual does: the map needs equal keys to have equal hashes, so
// "TEST.X" and "test.x" both hash as "test.x".
struct FoldedHash {
    size_t operator()(std::string_view name) const
    {
        std::string folded(name);
        for (char& c : folded)
            c = LowerAscii(c);
        return std::hash<std::string>()(folded);
    }
};

struct FoldedEqual {
    bool operator()(std::string_view a, std::string_view b) const
    {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i) {
            if (LowerAscii(a[i]) != LowerAscii(b[i]))
                return false;
        }
        return true;
    }
};

struct Registry {
    std::shared_mutex mutex;
    // Records are heap-allocated so that their addresses stay put while the map grows.
    std::unordered_map<std::string, std::unique_ptr<CvarRecord>, FoldedHash, FoldedEqual> records;
};

// Function-local so that the static cvars of every translation unit can register before
// main, whatever the order of their initialisers.
Registry& GetRegistry()
{
    static Registry registry;
    return registry;
}

bool IsValidName(std::string_view name)
{
    if (name.empty())
        return false;
    for (char c : name) {
        bool valid = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
        if (!valid)
            return false;
    }
    return true;
}

// No record is ever made under an invalid name, so one can be refused before any lookup.
[[nodiscard]] bool AcceptsName(std::string_view name)
{
    if (IsValidName(name))
        return true;
    // Logging reads cvars, so this must run before the caller takes the registry lock.
    Log::DefaultLogger().Notice("Invalid cvar name '%s'", name);
    return false;
}

// The caller must hold the registry lock. The pointer stays good after the lock is released, but
// another thread may then change the fields.
CvarRecord* Find(Registry& registry, std::string_view name)
{
    auto it = registry.records.find(std::string(name));
    return it == registry.records.end() ? nullptr : it->second.get();
}

std::string RecordDescription(const std::string& value, const std::string& text)
{
    return Str::Format("\"%s^*\" - %s", value, text);
}

enum class Force { No, Yes };

void SetValueInternal(std::string_view name, std::string value, Force force)
{
    if (!AcceptsName(name))
        return;
    Registry& registry = GetRegistry();
    CvarProxy* proxy = nullptr;
    {
        std::unique_lock lock(registry.mutex);
        CvarRecord* record = Find(registry, name);
        if (!record) {
            auto created = std::make_unique<CvarRecord>();
            created->value = value;
            created->defaultValue = value;
            created->flags = UserCreated;
            created->description = Str::Format("\"%s^*\"", value);
            registry.records.emplace(std::string(name), std::move(created));
            return;
        }
        // Permissions bind only while a registration stands. A read-only cvar whose proxy is gone
        // has the flags 0x40 | 0x80 and can be set freely until it is adopted.
        if (!(record->flags & UserCreated)) {
            if ((record->flags & ReadOnly) && force == Force::No) {
                // Unlocked before logging: the logger reads cvars, and this mutex cannot be locked
                // again by the thread that holds it.
                lock.unlock();
                Log::DefaultLogger().Notice("%s is read only.", name);
                return;
            }
            if ((record->flags & InitOnly) && force == Force::No) {
                lock.unlock();
                Log::DefaultLogger().Notice("%s can only be set at program initalization.", name);
                return;
            }
            // UserArchive tells an archived cvar that was set from one that was only registered:
            // 0x1 becomes 0x4001.
            if (record->flags & Archive)
                record->flags |= UserArchive;
        }
        if (!record->proxy) {
            record->value = std::move(value);
            record->description = Str::Format("\"%s^*\"", record->value);
            return;
        }
        proxy = record->proxy;
    }

    // The proxy parses outside the lock: it may log, and logging reads cvars.
    ChangeResult result = proxy->OnValueChanged(value);
    // A refused text is not stored, so the record keeps the value and description it had.
    if (!result.accepted) {
        Log::DefaultLogger().Notice("Value '%s^*' is not valid for cvar %s: %s", value, name, result.text);
        return;
    }
    std::unique_lock lock(registry.mutex);
    CvarRecord* record = Find(registry, name);
    record->value = std::move(value);
    record->description = RecordDescription(record->value, result.text);
}

} // namespace

// Does not register: adopting a record calls OnValueChanged, which is still pure virtual while
// this base is being built.
CvarProxy::CvarProxy(std::string name, uint32_t flags, std::string defaultValue)
    : m_name(std::move(name))
    , m_flags(flags)
    , m_defaultValue(std::move(defaultValue))
{
}

CvarProxy::~CvarProxy()
{
    Registry& registry = GetRegistry();
    std::unique_lock lock(registry.mutex);
    CvarRecord* record = Find(registry, m_name);
    // A second cvar of the same name was refused at registration, and its end must not detach the
    // first one's record.
    if (record && record->proxy == this) {
        record->proxy = nullptr;
        record->flags |= UserCreated;
    }
}

// The global qualification in the body is needed, as the plain name would find this member and not
// the registry's function.
void CvarProxy::SetValue(std::string text)
{
    ::Cvar::SetValue(m_name, std::move(text));
}

void CvarProxy::Register(const std::string& description)
{
    ::Cvar::Register(this, m_name, description, m_flags, m_defaultValue);
}

bool Register(CvarProxy* proxy, std::string_view name, std::string_view description, uint32_t flags,
    std::string_view defaultValue)
{
    if (!AcceptsName(name))
        return false;
    Registry& registry = GetRegistry();
    std::string adoptedValue;
    {
        std::unique_lock lock(registry.mutex);
        CvarRecord* record = Find(registry, name);
        if (!record) {
            auto created = std::make_unique<CvarRecord>();
            created->value = std::string(defaultValue);
            created->defaultValue = std::string(defaultValue);
            created->flags = flags;
            created->description = proxy ? RecordDescription(created->value, std::string(description))
                                         : Str::Format("\"%s^*\"", created->value);
            created->proxy = proxy;
            registry.records.emplace(std::string(name), std::move(created));
            return true;
        }
        if (proxy && record->proxy) {
            lock.unlock();
            // Straight to the targets, not through the default logger: this may be that
            // logger's own level cvar registering a second time, inside its construction.
            // A warning passes every level filter, so nothing else differs.
            Log::DispatchByLevel(Str::Format("Cvar %s cannot be registered twice", name), Log::Level::WARNING);
            return false;
        }
        record->proxy = proxy;
        // Earlier bits survive except UserCreated: 0x4081 adopted with Archive (0x1) becomes
        // 0x4001.
        record->flags = (record->flags & ~UserCreated) | flags;
        // A value set before a read-only cvar was registered is discarded, so the proxy is offered
        // the default.
        if (flags & ReadOnly)
            record->value = std::string(defaultValue);
        record->defaultValue = std::string(defaultValue);
        record->description.clear();
        if (!proxy) {
            record->description = Str::Format("\"%s^*\"", record->value);
            return true;
        }
        adoptedValue = record->value;
    }

    // Offer the earlier value to the new owner, then its default if it refuses that.
    ChangeResult result = proxy->OnValueChanged(adoptedValue);
    // An int cvar with default 5 that finds "abc" refuses it and then takes "5".
    if (!result.accepted) {
        result = proxy->OnValueChanged(std::string(defaultValue));
        if (!result.accepted) {
            Log::DefaultLogger().Notice("Default value '%s' is not correct for cvar '%s': %s", defaultValue, name, result.text);
            return true;
        }
    }
    std::unique_lock lock(registry.mutex);
    CvarRecord* record = Find(registry, name);
    record->description = RecordDescription(record->value, result.text);
    return true;
}

bool FindCvar(std::string_view name, CvarRecord& out)
{
    Registry& registry = GetRegistry();
    std::shared_lock lock(registry.mutex);
    const CvarRecord* record = Find(registry, name);
    if (!record)
        return false;
    // Copies the whole record while the lock is held, so the caller's snapshot cannot change under
    // it.
    out = *record;
    return true;
}

std::string GetValue(std::string_view name)
{
    Registry& registry = GetRegistry();
    std::shared_lock lock(registry.mutex);
    const CvarRecord* record = Find(registry, name);
    return record ? record->value : std::string();
}

void SetValue(std::string_view name, std::string value)
{
    SetValueInternal(name, std::move(value), Force::No);
}

void SetValueForce(std::string_view name, std::string value)
{
    SetValueInternal(name, std::move(value), Force::Yes);
}

void Unregister(std::string_view name)
{
    Registry& registry = GetRegistry();
    std::unique_lock lock(registry.mutex);
    CvarRecord* record = Find(registry, name);
    if (!record)
        return;
    // The value and the other flags stay; UserCreated lifts the permission checks, and the null
    // proxy lets the next typed cvar register.
    record->flags |= UserCreated;
    record->proxy = nullptr;
}

} // namespace Cvar
