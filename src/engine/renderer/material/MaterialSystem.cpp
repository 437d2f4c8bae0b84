#include "engine/renderer/material/MaterialSystem.h"

#include "engine/renderer/records/DrawCommandTextures.h"

MaterialSystem materialSystem;

DrawCommandTextures drawCommandTextures;
