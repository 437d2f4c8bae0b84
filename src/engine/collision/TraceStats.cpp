/*
 * Holds one shared set of counts, handed out by reference.
 */
#include "engine/collision/TraceStats.h"

CM_TraceStats& CM_FrameTraceStats()
{
    static CM_TraceStats stats;
    return stats;
}
