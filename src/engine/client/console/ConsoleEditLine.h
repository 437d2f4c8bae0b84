#pragma once

#include "engine/core/console/ConsoleField.h"

// The graphical console's edit line, drawn below its scrollback.
extern ConsoleField g_consoleField;
