#include "engine/renderer/records/RendererGlobals.h"

trGlobals_t tr;
backEndState_t backEnd;
TessState tess;
backEndData_t backEndData;
