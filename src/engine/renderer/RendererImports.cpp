/*
 * Provides the storage behind the extern import table.
 */
#include "engine/renderer/RendererImports.h"

refimport_t ri;
