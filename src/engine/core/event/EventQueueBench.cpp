#include "engine/core/event/EventQueue.h"

#include <vector>

#include <benchmark/benchmark.h>

namespace {

constexpr int kEvents = 1'000'000;

// The ring's cost over the allocation it cannot avoid: queue and take a million key events,
// dispatching each by its type.
void BM_QueueAndDispatchKeyEvents(benchmark::State& state)
{
    for (auto _ : state) {
        int64_t sum = 0;
        for (int i = 0; i < kEvents; i += 64) {
            for (int j = 0; j < 64; ++j)
                Com_QueueEvent(std::make_unique<Sys::KeyEvent>(Keyboard::Key {1, i + j}, Keyboard::Key {}, true, false, i));
            while (std::unique_ptr<Sys::EventBase> event = Sys::TakeQueuedEvent()) {
                if (event->type == Sys::kKeyEvent)
                    sum += static_cast<const Sys::KeyEvent&>(*event).key.id;
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kEvents);
}
BENCHMARK(BM_QueueAndDispatchKeyEvents)->Unit(benchmark::kMillisecond);

// The baseline: the same events made and deleted in plain pairs.
void BM_MakeAndDeleteKeyEvents(benchmark::State& state)
{
    for (auto _ : state) {
        int64_t sum = 0;
        for (int i = 0; i < kEvents; ++i) {
            std::unique_ptr<Sys::EventBase> event
                = std::make_unique<Sys::KeyEvent>(Keyboard::Key {1, i}, Keyboard::Key {}, true, false, i);
            benchmark::DoNotOptimize(event.get());
            if (event->type == Sys::kKeyEvent)
                sum += static_cast<const Sys::KeyEvent&>(*event).key.id;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kEvents);
}
BENCHMARK(BM_MakeAndDeleteKeyEvents)->Unit(benchmark::kMillisecond);

} // namespace

namespace {

// The same lifetimes as the ring's: 64 events alive at once, then deleted in order, so
// that the difference to the ring's case is the ring alone and not the allocator.
void BM_MakeAndDeleteKeyEventsInBatches(benchmark::State& state)
{
    std::vector<std::unique_ptr<Sys::EventBase>> batch(64);
    for (auto _ : state) {
        int64_t sum = 0;
        for (int i = 0; i < kEvents; i += 64) {
            for (int j = 0; j < 64; ++j)
                batch[static_cast<size_t>(j)] = std::make_unique<Sys::KeyEvent>(Keyboard::Key {1, i + j}, Keyboard::Key {}, true, false, i);
            for (auto& event : batch) {
                if (event->type == Sys::kKeyEvent)
                    sum += static_cast<const Sys::KeyEvent&>(*event).key.id;
                event.reset();
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kEvents);
}
BENCHMARK(BM_MakeAndDeleteKeyEventsInBatches)->Unit(benchmark::kMillisecond);

} // namespace
