#pragma once

#include <string>
#include <vector>

namespace Cmd {

// A copy of the arguments of the command being executed (or last executed), for the
// legacy accessors below. Main thread only.
extern std::vector<std::string> legacyArgs;
// Where the server parks legacyArgs while it tokenises a text of its own.
extern std::vector<std::string> legacySavedArgs;

} // namespace Cmd

using xcommand_t = void (*)();

inline constexpr int kMaxLegacyArgs = 100;
inline constexpr int kLegacyArgLength = 1024;
inline constexpr int kMaxQPath = 64;

[[nodiscard]] int Cmd_Argc();
// The argument in a slot of its own that stays valid until the next call for the same
// index; "" for an index out of range (below 0, not below Cmd_Argc or past the slots).
[[nodiscard]] const char* Cmd_Argv(int index);
// Registers a function under a name; a second registration replaces the function.
void Cmd_AddCommand(const char* name, xcommand_t function);
void Cmd_RemoveCommand(const char* name);
// The text quoted and escaped for command text, in one of four buffers used in turn.
[[nodiscard]] const char* Cmd_QuoteString(const char* text);
// Argument 1 (2 with useSecond) with $N$ and $Nt$ replaced by the arguments after it.
[[nodiscard]] const char* Cmd_SubstituteArgs(bool useSecond);
// The same for a translated print, whose format is argument 2 when plural (argument 1 then
// being the count).
[[nodiscard]] inline const char* Cmd_FormatTranslatedPrint(bool plural) { return Cmd_SubstituteArgs(plural); }
void Cmd_PrintUsage(const char* syntax);
// Appends ".cfg" unless the last path component has an extension.
void Com_DefaultExtension(char (&name)[kMaxQPath]);

struct qtime_t {
    int tm_sec;
    int tm_min;
    int tm_hour;
    int tm_mday;
    int tm_mon;
    int tm_year;
    int tm_wday;
    int tm_yday;
    int tm_isdst;
};
// Seconds since the epoch; fills the record with the local time when one is given.
int Com_RealTime(qtime_t* time);
