/*
 * Defines the single collision model that loading fills and queries read.
 */
#include "engine/collision/CollisionModel.h"

clipMap_t cm;
