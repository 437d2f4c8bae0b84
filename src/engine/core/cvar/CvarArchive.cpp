#include "engine/core/cvar/CvarArchive.h"

#include "engine/core/cmd/CmdArgs.h"
#include "engine/core/cvar/CvarRegistry.h"

namespace Cvar {

std::string WriteVariables()
{
    std::string text;
    for (const auto& [name, record] : GetCvarMap()) {
        if (!(record->flags & UserArchive) || (record->flags & Temporary))
            continue;
        const char* latched = record->legacy.latchedText;
        // "seta %s %s\n", appended piecewise: formatting each of thousands of lines costs
        // more than the rest of the write-back together.
        text += "seta ";
        text += name;
        text += ' ';
        text += Cmd::Escape(latched ? std::string_view(latched) : std::string_view(record->value));
        text += '\n';
    }
    return text;
}

} // namespace Cvar
