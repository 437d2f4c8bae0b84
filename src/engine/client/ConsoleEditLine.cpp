#include "engine/client/ConsoleEditLine.h"

Console::Field g_consoleField;
