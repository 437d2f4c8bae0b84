/*
 * Defines the renderer's global records, whose static storage is zeroed before any code runs, and
 * the counters' assignment, written out because std::atomic deletes its own.
 */
#include "engine/renderer/records/RendererGlobals.h"

trGlobals_t tr;
backEndState_t backEnd;
TessState tess;
backEndData_t backEndData;

backEndCounters_t& backEndCounters_t::operator=(const backEndCounters_t& other)
{
    constexpr std::atomic<int> backEndCounters_t::*kCounters[] = { &backEndCounters_t::batches,
        &backEndCounters_t::vertexes, &backEndCounters_t::indexes, &backEndCounters_t::draws,
        &backEndCounters_t::vboVertexes, &backEndCounters_t::vboIndexes, &backEndCounters_t::multiDraws,
        &backEndCounters_t::multiDrawPrimitives, &backEndCounters_t::multiDrawIndexes, &backEndCounters_t::vboBinds,
        &backEndCounters_t::iboBinds, &backEndCounters_t::overdraw, &backEndCounters_t::forwardAmbientTime,
        &backEndCounters_t::forwardLightingTime };
    // Fourteen listed counters must fill the whole struct, so one added to the struct but left out
    // of the list stops the build instead of being silently skipped.
    static_assert(sizeof(kCounters) / sizeof(kCounters[0]) * sizeof(std::atomic<int>) == sizeof(backEndCounters_t),
        "every counter is copied");
    for (auto counter : kCounters)
        (this->*counter).store((other.*counter).load(std::memory_order_relaxed), std::memory_order_relaxed);
    return *this;
}
