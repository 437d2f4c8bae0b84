#pragma once

// Refuses one step of the render thread's start while it lives, with the SDL error text
// "refused by the test", and counts the primitives made and freed meanwhile. One at a time;
// the destructor puts the real calls back.
enum class RenderThreadStep {
    Mutex,
    CommandsEvent,
    CompletedEvent,
    Thread,
};

class RenderThreadFaults {
public:
    explicit RenderThreadFaults(RenderThreadStep refused);
    ~RenderThreadFaults();
    RenderThreadFaults(const RenderThreadFaults&) = delete;
    RenderThreadFaults& operator=(const RenderThreadFaults&) = delete;

    [[nodiscard]] int Created() const;
    [[nodiscard]] int Destroyed() const;
};
