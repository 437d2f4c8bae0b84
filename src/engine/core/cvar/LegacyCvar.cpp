/*
 * Lets C-style code use the registry through names, C strings and a plain struct. Reads find the
 * record by name and return fields of its embedded view. Writes, including resets and range
 * corrections, end in Cvar_Set, which passes the text to the registry as a forced set.
 */
#include "engine/core/cvar/LegacyCvar.h"

#include <string>

#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/string/Format.h"
#include "engine/core/log/Log.h"
#include "engine/core/detail/CvarDetail.h"

LegacyCvar::~LegacyCvar()
{
    // delete[] on null does nothing, so strings that were never filled in need no check.
    delete[] name;
    delete[] text;
    delete[] resetText;
    delete[] latchedText;
}

LegacyCvar* Cvar_Get(const char* name, const char* defaultValue, int flags)
{
    Cvar::Register(nullptr, name, "--", static_cast<uint32_t>(flags), defaultValue);
    return Cvar_FindVar(name);
}

void Cvar_GetAll(std::span<const LegacyCvarDefault> cvars)
{
    for (const LegacyCvarDefault& cvar : cvars)
        Cvar_Get(cvar.name, cvar.value, cvar.flags);
}

void Cvar_Set(const char* name, const char* value)
{
    // Cvar_Reset calls back with a non-null text, so the two functions do not recurse any further.
    if (!value) {
        Cvar_Reset(name);
        return;
    }
    Cvar::detail::SetValueInternal(name, value, Cvar::detail::Force::Yes, Cvar::detail::Warn::No);
}

void Cvar_SetValue(const char* name, float value)
{
    // Only a value inside the int range may be truncated to test whether it is integral.
    bool fitsInt = value >= -2147483648.0f && value < 2147483648.0f;
    // 3.0 is written as "3" and 2.5 as "2.500000". NaN fails both range comparisons and so takes
    // the "%f" branch without being cast.
    if (fitsInt && value == static_cast<float>(static_cast<int>(value)))
        Cvar_Set(name, Str::Format("%i", static_cast<int>(value)).c_str());
    else
        Cvar_Set(name, Str::Format("%f", value).c_str());
}

void Cvar_Reset(const char* name)
{
    const LegacyCvar* view = Cvar_FindVar(name);
    if (!view)
        return;
    // A copy: the set may renew the view's strings.
    std::string resetText = view->resetText;
    Cvar_Set(name, resetText.c_str());
}

LegacyCvar* Cvar_FindVar(const char* name)
{
    Cvar::CvarRecord* record = Cvar::FindCvar(name);
    return record ? &record->legacy : nullptr;
}

const char* Cvar_VariableString(const char* name)
{
    const LegacyCvar* view = Cvar_FindVar(name);
    // A view whose text is still null also gives "", so callers never receive null.
    return view && view->text ? view->text : "";
}

float Cvar_VariableValue(const char* name)
{
    return Cvar_VariableValueOr(name, 0.0f);
}

float Cvar_VariableValueOr(const char* name, float fallback)
{
    const LegacyCvar* view = Cvar_FindVar(name);
    // The fallback covers a missing cvar only; an existing one returns its stored number, even
    // when that is 0.
    return view ? view->floatValue : fallback;
}

int Cvar_VariableIntegerValueOr(const char* name, int fallback)
{
    const LegacyCvar* view = Cvar_FindVar(name);
    return view ? view->intValue : fallback;
}

namespace {

// A correction takes effect at once even on a latched cvar: the caller checks the value it
// has just registered and reads it right after, so holding it back would leave the bad one.
void SetCorrected(const std::string& name, const std::string& text)
{
    Cvar::CvarRecord* record = Cvar::FindCvar(name);
    // Remembered so that the flag is put back only where it was set before.
    bool latched = record && (record->flags & Cvar::LegacyLatch);
    if (latched)
        record->flags &= ~Cvar::LegacyLatch;
    Cvar_Set(name.c_str(), text.c_str());
    if (latched)
        record->flags |= Cvar::LegacyLatch;
}

} // namespace

void Cvar_CheckRange(LegacyCvar* cvar, float min, float max, bool integral)
{
    // A copy, because a correction may renew the view's strings and the name is needed again
    // afterwards.
    std::string name = cvar->name;
    if (integral && static_cast<float>(cvar->intValue) != cvar->floatValue) {
        Log::DefaultLogger().Warn("cvar '%s' must be integral (%f)", name, cvar->floatValue);
        SetCorrected(name, Str::Format("%d", cvar->intValue));
    }
    // Reads the view again after the integral correction. With min 3, a floatValue of 2.5 and an
    // intValue of 2, the cvar is first set to "2" and then to "3.000000", with a warning each
    // time.
    if (cvar->floatValue < min) {
        Log::DefaultLogger().Warn("cvar '%s' out of range (%g < %g)", name, cvar->floatValue, min);
        SetCorrected(name, Str::Format("%f", min));
    } else if (cvar->floatValue > max) {
        Log::DefaultLogger().Warn("cvar '%s' out of range (%g > %g)", name, cvar->floatValue, max);
        SetCorrected(name, Str::Format("%f", max));
    }
}
