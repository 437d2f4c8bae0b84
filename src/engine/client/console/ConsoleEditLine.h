#pragma once

#include "engine/core/console/ConsoleField.h"

// The graphical console's edit line. FIXME: the console that draws it and opens around it
// does not exist yet; until then commands such as "editbind" only set its text.
extern ConsoleField g_consoleField;
