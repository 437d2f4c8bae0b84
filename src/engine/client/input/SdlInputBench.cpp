#include <benchmark/benchmark.h>

#include <SDL.h>

#include <vector>

#include "engine/client/input/InputStart.h"
#include "engine/client/input/SdlInput.h"
#include "engine/client/testing/SdlEvents.h"
#include "engine/core/event/EventQueue.h"

// SDL's events are drained after every pass of the event loop, also while the frame rate
// waits: turning them into the engine's events should cost little next to reading them from
// SDL at all. Both runs push the same batch of 500 events; the input's also takes what it
// queued out of the ring, as the event loop does.
namespace {

constexpr int kBatch = 500;

std::vector<SDL_Event> Batch()
{
    std::vector<SDL_Event> events;
    for (int i = 0; events.size() < kBatch; ++i) {
        events.push_back(InputTest::KeyEvent(i % 2 == 0, 'a' + i % 26, SDL_SCANCODE_A + i % 26));
        events.push_back(InputTest::TextEvent(i % 3 == 0 ? "\xc3\xa9" : "x"));
        events.push_back(InputTest::MotionEvent(i, i, 3, -2));
        events.push_back(InputTest::ButtonEvent(i % 2 == 0, 1 + i % 5));
        events.push_back(InputTest::WheelEvent(0, i % 2 == 0 ? 1 : -1));
    }
    return events;
}

// The display-less driver: a window without a display, so the figures are SDL's and ours alone.
class Video {
public:
    Video()
    {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
        SDL_Init(SDL_INIT_VIDEO);
        m_window = SDL_CreateWindow("bench", 0, 0, 64, 64, 0);
        IN_Init(m_window);
    }
    ~Video()
    {
        IN_Shutdown();
        SDL_DestroyWindow(m_window);
        SDL_Quit();
        Sys::ClearQueuedEvents();
    }
    Video(const Video&) = delete;
    Video& operator=(const Video&) = delete;

private:
    SDL_Window* m_window = nullptr;
};

void Push(const std::vector<SDL_Event>& events)
{
    for (SDL_Event event : events)
        SDL_PushEvent(&event);
}

void BM_BareSdlPoll(benchmark::State& state)
{
    Video video;
    const std::vector<SDL_Event> events = Batch();
    for (auto _ : state) {
        Push(events);
        SDL_Event event;
        while (SDL_PollEvent(&event))
            benchmark::DoNotOptimize(event);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_BareSdlPoll);

void BM_HandleSdlEvents(benchmark::State& state)
{
    Video video;
    const std::vector<SDL_Event> events = Batch();
    for (auto _ : state) {
        Push(events);
        IN_HandleSDLEvents();
        while (auto queued = Sys::TakeQueuedEvent())
            benchmark::DoNotOptimize(queued);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_HandleSdlEvents);

} // namespace
