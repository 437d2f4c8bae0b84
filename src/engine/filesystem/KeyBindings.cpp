/*
 * Writes the one-line binding script and holds the modified mark, initially false.
 */
#include "engine/filesystem/KeyBindings.h"

#include "engine/filesystem/LegacyFiles.h"

namespace Keyboard {

bool bindingsModified = false;

void WriteBindings(int handle)
{
    FS_Printf(handle, "unbindall\n");
}

} // namespace Keyboard
