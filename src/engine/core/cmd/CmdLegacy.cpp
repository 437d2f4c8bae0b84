/*
 * Lets plain functions without parameters serve as commands: one shared proxy object is registered
 * under their names and, when run, looks the function up by argument 0. The function then reads
 * its arguments from a global copy through Cmd_Argc and Cmd_Argv. Argument, quoting and
 * substitution results live in static storage that later calls overwrite, so a caller that needs
 * one for longer must copy it. The remaining helpers supply a default file extension and the local
 * time.
 */
#include "engine/core/cmd/CmdLegacy.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string_view>

#include "engine/core/cmd/CmdBase.h"
#include "engine/core/cmd/CmdRegistry.h"
#include "engine/core/log/Log.h"
#include "engine/core/string/NameKey.h"

namespace Cmd {

std::vector<std::string> legacyArgs;
std::vector<std::string> legacySavedArgs;

} // namespace Cmd

namespace {

using LegacyTable = std::unordered_map<std::string, xcommand_t, Str::NameHash, Str::NameEqual>;

// Built on first use, so a static initialiser elsewhere can register a command whatever the order
// of initialisation.
LegacyTable& GetLegacyTable()
{
    static LegacyTable table;
    return table;
}

// Stands for every command registered as a plain function.
class ProxyCmd : public Cmd::CmdBase {
public:
    ProxyCmd()
        : CmdBase(Cmd::OLD_STYLE)
    {
    }
    void Run(const Cmd::Args& args) const override
    {
        // The arguments are not passed on, since the function takes none. A name stored with a
        // null function does nothing.
        auto it = GetLegacyTable().find(args.Argv(0));
        if (it != GetLegacyTable().end() && it->second)
            it->second();
    }
};

ProxyCmd& GetProxy()
{
    static ProxyCmd proxy;
    return proxy;
}

// Cuts the text to capacity - 1 bytes and always terminates it: 2000 bytes into 1024 leave 1023.
// The capacity must be at least 1, or the subtraction wraps.
void CopyBounded(char* destination, size_t capacity, std::string_view text)
{
    size_t length = std::min(text.size(), capacity - 1);
    std::memcpy(destination, text.data(), length);
    destination[length] = '\0';
}

} // namespace

int Cmd_Argc()
{
    return static_cast<int>(Cmd::legacyArgs.size());
}

const char* Cmd_Argv(int index)
{
    static char slots[kMaxLegacyArgs][kLegacyArgLength];
    // An index past the slot table has no storage of its own: it gets "" like any missing one.
    if (index < 0 || index >= Cmd_Argc() || index >= kMaxLegacyArgs)
        return "";
    // The slot is refilled on each call, so a pointer handed out earlier outlives a change of
    // legacyArgs but shows the new text once the same index is asked for again.
    char* slot = slots[index];
    CopyBounded(slot, kLegacyArgLength, Cmd::legacyArgs[static_cast<size_t>(index)]);
    return slot;
}

void Cmd_AddCommand(const char* name, xcommand_t function)
{
    // The function is stored even when the name is taken. If the proxy holds the name, this swaps
    // the function; if another command object holds it, that object keeps running.
    GetLegacyTable().insert_or_assign(name, function);
    if (!Cmd::CommandExists(name))
        Cmd::AddCommand(name, GetProxy(), "--");
}

void Cmd_RemoveCommand(const char* name)
{
    auto& table = GetLegacyTable();
    auto it = table.find(std::string_view(name));
    if (it != table.end())
        table.erase(it);
    // Without this the proxy would stay registered and the name would run as a command that does
    // nothing.
    Cmd::RemoveCommand(name);
}

// Writes the text behind an opening quote in one pass and decides on the way whether the quotes
// are needed. Spaces, control characters and ';' need only the quotes; '"', '$', '\' and the start
// of a comment also get backslashes.
const char* Cmd_QuoteString(const char* text)
{
    constexpr size_t kBufferSize = 8192;
    // Room for the closing quote and the terminator after the copied text.
    constexpr size_t kCopyLimit = kBufferSize - 2;
    static char buffers[4][kBufferSize];
    static int lastBuffer = 0;
    lastBuffer = (lastBuffer + 1) % 4;
    char* buffer = buffers[lastBuffer];

    size_t length = 1;
    buffer[0] = '"';
    // Empty text must become "" or it would vanish as an argument.
    bool needsQuotes = *text == '\0';
    // Writes a piece whole or not at all, so a full buffer never ends in a lone backslash that
    // would escape the closing quote.
    auto put = [&](std::initializer_list<char> piece) {
        if (length + piece.size() > kCopyLimit)
            return false;
        for (char c : piece)
            buffer[length++] = c;
        return true;
    };
    for (const char* p = text; *p; ++p) {
        // Unsigned, so that UTF-8 bytes above 127 do not count as below 33 and force quotes.
        unsigned char c = static_cast<unsigned char>(*p);
        bool fits;
        if (c == '"' || c == '$' || c == '\\') {
            needsQuotes = true;
            fits = put({'\\', *p});
        } else if (c == '/' && (p[1] == '/' || p[1] == '*')) {
            needsQuotes = true;
            fits = put({'\\', '/'});
            if (fits) {
                ++p;
                fits = put({'\\', *p});
            }
        } else {
            needsQuotes = needsQuotes || c == ';' || c < 33;
            fits = put({*p});
        }
        if (!fits)
            break;
    }
    if (!needsQuotes) {
        // No escape was written, so the plain copy is the answer.
        std::memmove(buffer, buffer + 1, length - 1);
        // The length still counts the dropped opening quote: "word" has length 5, so four bytes
        // move and the terminator goes to index 4.
        buffer[length - 1] = '\0';
        return buffer;
    }
    buffer[length++] = '"';
    buffer[length] = '\0';
    return buffer;
}

const char* Cmd_SubstituteArgs(bool useSecond)
{
    static char result[kLegacyArgLength];
    const int base = useSecond ? 2 : 1;
    char pattern[kLegacyArgLength];
    CopyBounded(pattern, sizeof(pattern), Cmd_Argv(base));
    // How many arguments follow the pattern. For tell "hi $1$" alice bob, the base is 1 and
    // Cmd_Argc is 4, which leaves two, and $1$ reads argument 2, alice.
    const int following = Cmd_Argc() - 1 - base;

    size_t length = 0;
    constexpr size_t kLimit = kLegacyArgLength - 1;
    for (const char* p = pattern; *p && length < kLimit;) {
        if (p[0] == '$' && p[1] == '$') {
            result[length++] = '$';
            p += 2;
            continue;
        }
        if (p[0] == '$' && p[1] >= '0' && p[1] <= '9') {
            const char* q = p + 1;
            long number = 0;
            while (*q >= '0' && *q <= '9') {
                // Saturates: any long run of digits is simply out of range.
                number = std::min(number * 10 + (*q - '0'), 1000000L);
                ++q;
            }
            // Without a closing '$' or 't$', or with a number out of range, only the '$' is copied
            // below and the digits follow as ordinary text.
            const char* after = *q == '$' ? q + 1 : (q[0] == 't' && q[1] == '$') ? q + 2 : nullptr;
            if (after && number >= 1 && number <= following) {
                std::string_view argument = Cmd_Argv(base + static_cast<int>(number));
                size_t take = std::min(argument.size(), kLimit - length);
                std::memcpy(result + length, argument.data(), take);
                length += take;
                p = after;
                continue;
            }
        }
        result[length++] = *p++;
    }
    result[length] = '\0';
    return result;
}

void Cmd_PrintUsage(const char* syntax)
{
    Log::Notice("%s: %s %s", "usage", Cmd_Argv(0), syntax);
}

void Com_DefaultExtension(char (&name)[kMaxQPath])
{
    size_t length = std::strlen(name);
    // Stops before index 0, so a dot that opens the whole name is no extension: ".hidden" becomes
    // ".hidden.cfg".
    for (size_t i = length; i-- > 1;) {
        if (name[i] == '/')
            break;
        if (name[i] == '.')
            return;
    }
    // A second buffer, because snprintf must not read from the array it writes. A result that is
    // too long is cut to 63 characters.
    char extended[kMaxQPath];
    std::snprintf(extended, sizeof(extended), "%s%s", name, ".cfg");
    std::memcpy(name, extended, sizeof(extended));
}

// The fields keep the conventions of std::tm: months count from 0 and years from 1900.
int Com_RealTime(qtime_t* time)
{
    std::time_t now = std::time(nullptr);
    if (time) {
        std::tm local {};
        localtime_r(&now, &local);
        *time = {local.tm_sec, local.tm_min, local.tm_hour, local.tm_mday, local.tm_mon, local.tm_year,
            local.tm_wday, local.tm_yday, local.tm_isdst};
    }
    return static_cast<int>(now);
}
