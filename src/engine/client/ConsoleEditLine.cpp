/*
 * Defines the global ConsoleField object, which is constructed at program start.
 */
#include "engine/client/ConsoleEditLine.h"

ConsoleField g_consoleField;
