#pragma once

#include <cstdint>
#include <span>

// The fixed view of a cvar that older C-style code reads directly. Each record of the
// registry embeds one; its address, handed out by Cvar_Get and Cvar_FindVar, stays valid
// until the registry is destroyed at exit. Main thread only.
struct LegacyCvar {
    LegacyCvar() = default;
    ~LegacyCvar();
    LegacyCvar(const LegacyCvar&) = delete;
    LegacyCvar& operator=(const LegacyCvar&) = delete;

    // The strings are separate heap copies owned by the view.
    char* name = nullptr;
    char* text = nullptr;
    char* resetText = nullptr;
    // The new text held back under LegacyLatch until the next registration.
    char* latchedText = nullptr;
    // The record's flags as of the last registration or creation.
    int flags = 0;
    // Set whenever text changes; the legacy code reads and clears it itself.
    bool modified = false;
    float floatValue = 0.0f;
    int intValue = 0;
};

// Registers (or re-registers) a cvar without a typed owner: flags are merged, the default is
// renewed and a latched text is applied. defaultValue must not be null.
LegacyCvar* Cvar_Get(const char* name, const char* defaultValue, int flags);

// A legacy cvar's registration, for the tables of them that a subsystem registers at start.
struct LegacyCvarDefault {
    const char* name;
    const char* value;
    int flags;
};

// Cvar_Get of each row, in order.
void Cvar_GetAll(std::span<const LegacyCvarDefault> cvars);
// A forced set without warning (read-only and init-only cvars change; cheat-protected ones
// do not while cheats are off). A null value resets the cvar to its default.
void Cvar_Set(const char* name, const char* value);
// "%i" of the value when it is integral, else "%f".
void Cvar_SetValue(const char* name, float value);
void Cvar_Reset(const char* name);
// Null when no cvar of that name exists.
LegacyCvar* Cvar_FindVar(const char* name);
// The view's text, "" when absent.
const char* Cvar_VariableString(const char* name);
// The view's floatValue, 0 when absent.
float Cvar_VariableValue(const char* name);
// The view's floatValue or intValue, or the fallback while no cvar of that name exists: code
// that runs before the cvar's owner has registered it (tools, tests) reads the default.
[[nodiscard]] float Cvar_VariableValueOr(const char* name, float fallback);
[[nodiscard]] int Cvar_VariableIntegerValueOr(const char* name, int fallback);
// Corrects the cvar to an integer and into [min, max], warning about each correction.
void Cvar_CheckRange(LegacyCvar* cvar, float min, float max, bool integral);
