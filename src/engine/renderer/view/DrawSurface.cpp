/*
 * Holds the one world entity, zeroed at first use and shared by its callers.
 */
#include "engine/renderer/view/DrawSurface.h"

#include "engine/renderer/records/RefEntity.h"

trRefEntity_t& R_WorldEntity()
{
    static trRefEntity_t world {};
    return world;
}
