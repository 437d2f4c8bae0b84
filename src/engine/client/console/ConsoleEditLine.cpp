/*
 * Defines the single edit line that typing, pasting and toggling share.
 */
#include "engine/client/console/ConsoleEditLine.h"

ConsoleField g_consoleField;
