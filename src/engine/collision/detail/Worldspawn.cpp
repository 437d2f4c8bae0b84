/*
 * Walks the first entity of a map's entity text as pairs of key and value up to the closing brace,
 * and reports whether per-polygon collision was asked for. A stop inside the loop other than at
 * the brace logs a warning and still returns what was found so far.
 */
#include "engine/collision/detail/Worldspawn.h"

#include <string>

#include "engine/core/log/Log.h"
#include "engine/core/string/Tokenizer.h"

namespace Collision::detail {

bool ParseWorldspawn(const char* entityText)
{
    const char* cursor = entityText;
    // The entity's opening brace.
    if (!*COM_ParseExt(&cursor, true))
        return false;
    bool perPolyCollision = false;
    while (true) {
        // The token buffer is shared: the key must be copied before the value is read.
        std::string key = COM_ParseExt(&cursor, true);
        // An empty token means the end only when the cursor is null too; otherwise it is taken as
        // an ordinary key.
        if (key.empty() && !cursor) {
            Log::DefaultLogger().Warn("unexpected end of entities string while parsing worldspawn");
            break;
        }
        if (key == "}")
            break;
        std::string value = COM_ParseExt(&cursor, true);
        if (value.empty() && !cursor) {
            Log::DefaultLogger().Warn("unexpected end of entities string while parsing worldspawn");
            break;
        }
        if (key == "classname" && value != "worldspawn") {
            Log::DefaultLogger().Warn("expected worldspawn, found '%s'", value);
            break;
        }
        if (key == "perPolyCollision" && value == "1") {
            Log::DefaultLogger().Notice("map features per poly collision detection");
            perPolyCollision = true;
        }
    }
    return perPolyCollision;
}

} // namespace Collision::detail
