/*
 * Holds the one scene-wide sun record, zeroed at first use.
 */
#include "engine/renderer/shader/SunAndSky.h"

SunAndSky& R_SunAndSky()
{
    static SunAndSky state;
    return state;
}
