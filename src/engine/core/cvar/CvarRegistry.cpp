#include "engine/core/cvar/CvarRegistry.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <shared_mutex>

#include "engine/core/cmd/CmdRegistry.h"
#include "engine/core/cvar/Cvar.h"
#include "engine/core/errors/Errors.h"
#include "engine/core/string/InfoString.h"
#include "engine/core/string/String.h"
#include "engine/core/log/Log.h"
#include "engine/core/detail/CvarDetail.h"

namespace Cvar {

namespace {

// The lookup side of the registry: open addressing over a power-of-two table of the names'
// hashes, probed linearly, and a copy of each name packed with the others. A lookup reads
// one slot and one packed name; the map itself (which owns and lists the records) adds a
// division per node it passes and names spread over the heap, and measures about one and a
// half times as slow (CvarBench: RegistryFindRandomCase against RegistryMapFindRandomCase).
class NameIndex {
public:
    [[nodiscard]] CvarRecord* Find(std::string_view name) const
    {
        if (m_slots.empty())
            return nullptr;
        size_t hash = Str::HashIgnoringCase(name);
        size_t mask = m_slots.size() - 1;
        for (size_t i = hash & mask;; i = (i + 1) & mask) {
            const Slot& slot = m_slots[i];
            if (!slot.record)
                return nullptr;
            if (slot.hash == hash && Str::IsIEqual(slot.name, name))
                return slot.record;
        }
    }

    void Add(std::string_view name, CvarRecord* record)
    {
        if ((m_count + 1) * 2 > m_slots.size())
            Grow();
        Place({ Str::HashIgnoringCase(name), StoreName(name), record });
        ++m_count;
    }

private:
    struct Slot {
        size_t hash = 0;
        std::string_view name; // in m_blocks
        CvarRecord* record = nullptr;
    };

    std::string_view StoreName(std::string_view name)
    {
        constexpr size_t kBlockSize = 16 * 1024;
        if (m_blocks.empty() || m_blockUsed + name.size() > m_blockCapacity) {
            m_blockCapacity = std::max(kBlockSize, name.size());
            m_blocks.push_back(std::make_unique<char[]>(m_blockCapacity));
            m_blockUsed = 0;
        }
        char* copy = m_blocks.back().get() + m_blockUsed;
        m_blockUsed += name.size();
        std::memcpy(copy, name.data(), name.size());
        return { copy, name.size() };
    }

    void Place(const Slot& entry)
    {
        size_t mask = m_slots.size() - 1;
        size_t i = entry.hash & mask;
        while (m_slots[i].record)
            i = (i + 1) & mask;
        m_slots[i] = entry;
    }

    void Grow()
    {
        std::vector<Slot> old = std::exchange(m_slots, std::vector<Slot>(std::max<size_t>(1024, m_slots.size() * 2)));
        for (const Slot& entry : old) {
            if (entry.record)
                Place(entry);
        }
    }

    std::vector<Slot> m_slots;
    size_t m_count = 0;
    std::vector<std::unique_ptr<char[]>> m_blocks;
    size_t m_blockUsed = 0;
    size_t m_blockCapacity = 0;
};

struct Registry {
    std::shared_mutex mutex;
    NameIndex index;
    CvarMap records;
    bool cheatsAllowed = true;
    uint32_t changedFlags = 0;
    char infoString[BIG_INFO_STRING] = {};
};

// Function-local so that the static cvars of every translation unit can register before
// main, whatever the order of their initialisers.
Registry& GetRegistry()
{
    static Registry registry;
    return registry;
}

template <typename... Args>
void Notice(std::string_view format, const Args&... args)
{
    Log::DefaultLogger().Notice(format, args...);
}

template <typename... Args>
void Warn(std::string_view format, const Args&... args)
{
    Log::DefaultLogger().Warn(format, args...);
}

std::string_view Shown(const CvarRecord& record, std::string_view text)
{
    return record.secret ? kSecretMask : text;
}

// Records are only inserted and values only written under the lock: those are what other
// threads read through GetValue.
CvarRecord& Insert(std::string_view name, std::unique_ptr<CvarRecord> record)
{
    Registry& registry = GetRegistry();
    record->name = std::string(name);
    record->secret = IsSecret(name);
    std::unique_lock lock(registry.mutex);
    auto it = registry.records.emplace(std::string(name), std::move(record)).first;
    registry.index.Add(it->first, it->second.get());
    return *it->second;
}

void StoreValue(CvarRecord& record, std::string value)
{
    std::unique_lock lock(GetRegistry().mutex);
    record.value = std::move(value);
}

// A name already taken by another command leaves the cvar without one; that command's
// description is not the cvar's to change.
void ChangeCommandDescription(const CvarRecord& record, std::string description)
{
    const Cmd::CommandMap& commands = Cmd::GetCommandMap();
    auto it = commands.find(record.name);
    if (it == commands.end() || it->second.cmd != &detail::CvarCommand())
        return;
    Cmd::ChangeDescription(record.name, std::move(description));
}

void SetDescription(CvarRecord& record, const std::string& text)
{
    record.description = Str::Format("\"%s^*\" - %s", record.value, text);
    ChangeCommandDescription(record, "cvar - " + record.description);
}

void AddCommandFor(const CvarRecord& record)
{
    Cmd::AddCommand(record.name, detail::CvarCommand(), "cvar - " + record.description);
}

char* CopyText(std::string_view text)
{
    char* copy = new char[text.size() + 1];
    std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    return copy;
}

void ReplaceText(char*& slot, std::string_view text)
{
    delete[] slot;
    slot = CopyText(text);
}

void ComputeNumbers(LegacyCvar& view)
{
    double number = std::strtod(view.text, nullptr);
    // Narrowing a double beyond the float range is undefined; such texts read as infinite.
    if (number > std::numeric_limits<float>::max())
        view.floatValue = std::numeric_limits<float>::infinity();
    else if (number < std::numeric_limits<float>::lowest())
        view.floatValue = -std::numeric_limits<float>::infinity();
    else
        view.floatValue = static_cast<float>(number);
    view.intValue = static_cast<int>(std::strtol(view.text, nullptr, 10));
}

// The text changed: everything that follows a change of the legacy text.
void MarkLegacyChanged(LegacyCvar& view)
{
    view.modified = true;
    ComputeNumbers(view);
    GetRegistry().changedFlags |= static_cast<uint32_t>(view.flags);
}

// Records without a proxy describe themselves by their legacy text.
void RefreshLegacyDescription(CvarRecord& record)
{
    if (record.proxy)
        return;
    const LegacyCvar& view = record.legacy;
    if ((record.flags & LegacyLatch) && view.latchedText)
        record.description = Str::Format("\"%s^*\" - latched value \"%s^*\"", view.text, view.latchedText);
    else
        record.description = Str::Format("\"%s^*\"", record.value);
    ChangeCommandDescription(record, record.description);
}

// Older code keeps what it read: the legacy text follows every change of the value, letter
// case included, since a value that differs only in case is a different value to it.
bool LegacyTextDiffers(const CvarRecord& record)
{
    return record.value != record.legacy.text;
}

// At registration and creation: renews the copies and applies a held legacy latch.
void RefreshLegacy(CvarRecord& record)
{
    LegacyCvar& view = record.legacy;
    if (!view.name)
        view.name = CopyText(record.name);
    ReplaceText(view.resetText, record.defaultValue);
    view.flags = static_cast<int>(record.flags);
    if ((record.flags & LegacyLatch) && view.latchedText) {
        delete[] view.text;
        view.text = std::exchange(view.latchedText, nullptr);
        MarkLegacyChanged(view);
    } else if (!view.text || LegacyTextDiffers(record)) {
        ReplaceText(view.text, record.value);
        MarkLegacyChanged(view);
    } else {
        ComputeNumbers(view);
    }
    RefreshLegacyDescription(record);
}

// After a change of the value.
void UpdateLegacy(CvarRecord& record)
{
    LegacyCvar& view = record.legacy;
    if (!view.text) {
        ReplaceText(view.text, record.value);
        MarkLegacyChanged(view);
    } else if (!LegacyTextDiffers(record)) {
        if (record.flags & LegacyLatch) {
            delete[] std::exchange(view.latchedText, nullptr);
        }
        view.modified = false;
        ComputeNumbers(view);
    } else if (record.flags & LegacyLatch) {
        Notice("The change to %s will take effect after restart.", view.name);
        ReplaceText(view.latchedText, record.value);
        MarkLegacyChanged(view);
    } else {
        ReplaceText(view.text, record.value);
        MarkLegacyChanged(view);
    }
    RefreshLegacyDescription(record);
}

// Offers the default to the proxy; the cheat switch does this for every cheat cvar it resets.
void OfferDefault(CvarRecord& record, std::string_view shownName)
{
    if (!record.proxy)
        return;
    ChangeResult result = record.proxy->OnValueChanged(record.defaultValue);
    if (result.accepted) {
        SetDescription(record, result.text);
        return;
    }
    Notice("Default value '%s' is not correct for cvar '%s': %s", Shown(record, record.defaultValue), shownName,
        Shown(record, result.text));
}

[[nodiscard]] bool AcceptsName(std::string_view name)
{
    if (Cmd::IsValidCvarName(name))
        return true;
    Notice("Invalid cvar name '%s'", name);
    return false;
}

// The proxy of sv_cheats passes each new value to SetCheatsAllowed; it starts allowed, so
// registering it changes nothing.
Callback<Cvar<bool>> cheats("sv_cheats", "can cheats be used in the current game", ReadOnly | SystemInfo, true,
    [](bool allowed) { SetCheatsAllowed(allowed); });

} // namespace

bool IsSecret(std::string_view name)
{
    return Str::IsISubstring("password", name);
}

CvarProxy::CvarProxy(std::string name, uint32_t flags, std::string defaultValue)
    : m_name(std::move(name))
    , m_flags(flags)
    , m_defaultValue(std::move(defaultValue))
{
}

CvarProxy::~CvarProxy()
{
    CvarRecord* record = FindCvar(m_name);
    if (record && record->proxy == this) {
        record->proxy = nullptr;
        record->flags |= UserCreated;
    }
}

void CvarProxy::SetValue(std::string text)
{
    ::Cvar::SetValue(m_name, std::move(text));
}

void CvarProxy::Register(const std::string& description)
{
    ::Cvar::Register(this, m_name, description, m_flags, m_defaultValue);
}

const CvarMap& GetCvarMap()
{
    return GetRegistry().records;
}

CvarRecord* FindCvar(std::string_view name)
{
    // The main thread is the only writer, so its own lookups need no lock.
    return GetRegistry().index.Find(name);
}

bool FindCvar(std::string_view name, CvarRecord& out)
{
    Registry& registry = GetRegistry();
    std::shared_lock lock(registry.mutex);
    const CvarRecord* found = registry.index.Find(name);
    if (!found)
        return false;
    const CvarRecord& record = *found;
    out.name = record.name;
    out.value = record.value;
    out.defaultValue = record.defaultValue;
    out.latchedValue = record.latchedValue;
    out.flags = record.flags;
    out.description = record.description;
    out.proxy = record.proxy;
    out.secret = record.secret;
    return true;
}

bool Register(CvarProxy* proxy, std::string_view name, std::string_view description, uint32_t flags,
    std::string_view defaultValue)
{
    CvarRecord* existing = FindCvar(name);
    if (!existing) {
        if (!AcceptsName(name))
            return false;
        auto created = std::make_unique<CvarRecord>();
        created->value = std::string(defaultValue);
        created->defaultValue = std::string(defaultValue);
        created->flags = flags;
        created->description = Str::Format("\"%s^*\" - %s", defaultValue, description);
        created->proxy = proxy;
        CvarRecord& record = Insert(name, std::move(created));
        AddCommandFor(record);
        // A new record does not call the proxy: the typed object already holds its default.
        RefreshLegacy(record);
        return true;
    }

    CvarRecord& record = *existing;
    if (proxy && record.proxy) {
        // Straight to the targets, not through the default logger: this may be that
        // logger's own level cvar registering a second time, inside its construction.
        // A warning passes every level filter, so nothing else differs.
        Log::DispatchByLevel(Str::Format("Cvar %s cannot be registered twice", name), Log::Level::WARNING);
        return false;
    }
    record.proxy = proxy;
    record.flags = (record.flags & ~UserCreated) | flags;
    if ((flags & ReadOnly) || ((flags & Cheat) && !GetRegistry().cheatsAllowed)
        || (record.fromServer && !(flags & SystemInfo)))
        StoreValue(record, std::string(defaultValue));
    record.fromServer = false;
    record.defaultValue = std::string(defaultValue);
    record.description.clear();
    if (proxy) {
        // The earlier value first, then the default if the new owner refuses that; the
        // record keeps the text that was refused.
        ChangeResult result = proxy->OnValueChanged(record.value);
        if (result.accepted) {
            SetDescription(record, result.text);
        } else {
            result = proxy->OnValueChanged(record.defaultValue);
            if (result.accepted)
                SetDescription(record, result.text);
            else
                Notice("Default value '%s' is not correct for cvar '%s': %s", Shown(record, defaultValue), name,
                    Shown(record, result.text));
        }
    }
    RefreshLegacy(record);
    return true;
}

namespace detail {

void SetValueInternal(std::string_view name, std::string value, Force force, Warn warn)
{
    CvarRecord* existing = FindCvar(name);
    if (!existing) {
        if (!AcceptsName(name))
            return;
        auto created = std::make_unique<CvarRecord>();
        created->value = value;
        created->defaultValue = std::move(value);
        created->flags = UserCreated;
        created->description = "user created";
        CvarRecord& record = Insert(name, std::move(created));
        AddCommandFor(record);
        RefreshLegacy(record);
        return;
    }

    CvarRecord& record = *existing;
    if (!(record.flags & UserCreated)) {
        bool protectedFlags = record.flags & (ReadOnly | InitOnly);
        if ((record.flags & ReadOnly) && force == Force::No) {
            Notice("%s is read only.", name);
            return;
        }
        if ((record.flags & InitOnly) && force == Force::No) {
            Notice("%s can only be set at program initalization.", name);
            return;
        }
        if (force == Force::Yes && warn == Warn::Yes && !protectedFlags)
            Notice("SetValueForce called on non-ROM cvar '%s'", name);
        if ((record.flags & Cheat) && !GetRegistry().cheatsAllowed) {
            Notice("%s is cheat-protected.", name);
            return;
        }
    }
    // Before validation: a refused value still marks the cvar for archiving.
    if (record.flags & Archive)
        record.flags |= UserArchive;

    if (!record.proxy) {
        StoreValue(record, std::move(value));
        UpdateLegacy(record);
        return;
    }

    ChangeResult result = record.proxy->OnValueChanged(value);
    if (!result.accepted) {
        Notice("Value '%s^*' is not valid for cvar %s: %s", Shown(record, value), name, Shown(record, result.text));
        return;
    }
    if ((record.flags & Latched) && value != record.value) {
        SetDescription(record, Str::Format("%s - latched value \"%s^*\"", result.text, value));
        // Puts the typed object back to the value in force until the next restart. The record
        // may hold a text its owner refused when it adopted the record (it then took its
        // default): what the owner holds is that default, not a reason to end the process.
        if (!record.proxy->OnValueChanged(record.value).accepted
            && !record.proxy->OnValueChanged(record.defaultValue).accepted)
            Sys::Error("error testing new value for latched cvar %s", name);
        Notice("The change to %s will take effect after restart.", name);
        record.latchedValue = std::move(value);
        return;
    }
    record.latchedValue.reset();
    StoreValue(record, std::move(value));
    SetDescription(record, result.text);
    UpdateLegacy(record);
}

} // namespace detail

std::string GetValue(std::string_view name)
{
    Registry& registry = GetRegistry();
    std::shared_lock lock(registry.mutex);
    const CvarRecord* record = registry.index.Find(name);
    return record ? record->value : std::string();
}

void SetValue(std::string_view name, std::string value)
{
    detail::SetValueInternal(name, std::move(value), detail::Force::No, detail::Warn::Yes);
}

void SetValueForce(std::string_view name, std::string value)
{
    detail::SetValueInternal(name, std::move(value), detail::Force::Yes, detail::Warn::Yes);
}

bool AddFlags(std::string_view name, uint32_t flags)
{
    CvarRecord* record = FindCvar(name);
    if (!record)
        return false;
    if ((record->flags & Temporary) && (flags & (Archive | UserArchive))) {
        Notice("Cvar '%s' is temporary and will not be archived", name);
        flags &= ~(Archive | UserArchive);
    }
    GetRegistry().changedFlags |= flags;
    record->flags |= flags;
    return true;
}

bool ClearFlags(std::string_view name, uint32_t flags)
{
    CvarRecord* record = FindCvar(name);
    if (!record)
        return false;
    GetRegistry().changedFlags |= flags;
    record->flags &= ~flags;
    return true;
}

void Latch(CvarProxy& proxy)
{
    CvarRecord* record = FindCvar(proxy.Name());
    if (!record || !record->proxy)
        Sys::Error("cvar %s not registered", proxy.Name());
    record->flags |= Latched;
    if (!record->latchedValue)
        return;
    StoreValue(*record, *std::exchange(record->latchedValue, std::nullopt));
    UpdateLegacy(*record);
    ChangeResult result = record->proxy->OnValueChanged(record->value);
    if (result.accepted)
        SetDescription(*record, result.text);
    else
        Warn("BUG: failed setting cvar %s to latched value", proxy.Name());
}

void Unregister(std::string_view name)
{
    CvarRecord* record = FindCvar(name);
    if (!record)
        return;
    record->flags |= UserCreated;
    record->proxy = nullptr;
}

void SetCheatsAllowed(bool allowed)
{
    Registry& registry = GetRegistry();
    registry.cheatsAllowed = allowed;
    if (allowed)
        return;
    // Collected first: a proxy offered its default may register further cvars.
    std::vector<CvarRecord*> changed;
    for (auto& [name, record] : registry.records) {
        if ((record->flags & Cheat) && record->value != record->defaultValue)
            changed.push_back(record.get());
    }
    for (CvarRecord* record : changed) {
        StoreValue(*record, record->defaultValue);
        UpdateLegacy(*record);
        OfferDefault(*record, record->name);
    }
}

bool CheatsAllowed()
{
    return GetRegistry().cheatsAllowed;
}

uint32_t ChangedFlags()
{
    return GetRegistry().changedFlags;
}

void AddChangedFlags(uint32_t flags)
{
    GetRegistry().changedFlags |= flags;
}

void ClearChangedFlags(uint32_t flags)
{
    GetRegistry().changedFlags &= ~flags;
}

const char* InfoString(uint32_t flags, InfoSize size)
{
    const bool big = size == InfoSize::Big;
    Registry& registry = GetRegistry();
    registry.infoString[0] = '\0';
    for (const auto& [name, record] : registry.records) {
        if (record->flags & flags)
            Info_SetValueForKey(registry.infoString, name.c_str(), record->value.c_str(), big);
    }
    return registry.infoString;
}

std::vector<std::pair<std::string, std::string>> CompleteNames(std::string_view prefix)
{
    Cmd::CompletionList list;
    for (const auto& [name, record] : GetRegistry().records) {
        if (Str::IsIPrefix(prefix, name))
            list.emplace_back(name, record->description);
    }
    Cmd::FilterCompletion(list);
    return list;
}

} // namespace Cvar
