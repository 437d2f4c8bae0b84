#include "engine/renderer/material/MaterialSystem.h"

MaterialSystem materialSystem;
