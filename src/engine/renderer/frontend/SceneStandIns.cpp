#include "engine/renderer/frontend/detail/SceneStandIns.h"

void R_BuildCubeMaps() { }
