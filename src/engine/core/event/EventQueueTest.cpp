/*
 * Queues numbered events that count their own deletions, then drains the ring: the numbers show
 * order and loss, the count shows when events are freed. The ring is shared by the whole process,
 * so the fixture empties it before and after each test. Draining casts without looking at the
 * type, so these tests must queue nothing but counted events.
 */
#include "engine/core/event/EventQueue.h"

#include <gtest/gtest.h>

#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/testing/CaptureTarget.h"

namespace {

// Counts its own deletions, so the tests see who owned it last.
class CountedEvent : public Sys::EventBase {
public:
    CountedEvent(int id, int& deleted)
        : EventBase(Sys::kCharEvent)
        , id(id)
        , m_deleted(deleted)
    {
    }
    ~CountedEvent() override { ++m_deleted; }
    int id;

private:
    // Refers to a local of the test, so the event must be gone before that test returns.
    int& m_deleted;
};

class EventQueue : public testing::Test {
protected:
    void SetUp() override
    {
        // The overflow test counts repeats of one identical message, so suppression is turned off
        // first.
        Cvar::SetValue("logs.suppression.enabled", "off");
        Sys::ClearQueuedEvents();
    }
    void TearDown() override { Sys::ClearQueuedEvents(); }

    // Appends to ids without clearing it, but returns the count of this call alone; the wrap test
    // relies on both.
    static int Drain(std::vector<int>& ids)
    {
        int count = 0;
        while (std::unique_ptr<Sys::EventBase> event = Sys::TakeQueuedEvent()) {
            ids.push_back(static_cast<CountedEvent&>(*event).id);
            ++count;
        }
        return count;
    }
};

TEST_F(EventQueue, KeepsOrderAndHandsOwnershipToTheTaker)
{
    int deleted = 0;
    for (int i = 0; i < 3; ++i)
        Com_QueueEvent(std::make_unique<CountedEvent>(i, deleted));
    std::vector<int> ids;
    EXPECT_EQ(Drain(ids), 3);
    EXPECT_EQ(ids, (std::vector<int> {0, 1, 2}));
    EXPECT_EQ(deleted, 3);
    EXPECT_EQ(Sys::TakeQueuedEvent(), nullptr);
}

TEST_F(EventQueue, OverflowLogsOnceAndLosesOnlyTheOldest)
{
    struct Case {
        int queued;
        int overflows;
    };
    // With 1029 queued, events 0 to 4 are overwritten with one notice each, and 5 to 1028 remain.
    const Case kCases[] = {{Sys::kEventRingSize, 0}, {Sys::kEventRingSize + 1, 1}, {Sys::kEventRingSize + 5, 5}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.queued);
        int deleted = 0;
        CaptureTarget capture;
        for (int i = 0; i < c.queued; ++i)
            Com_QueueEvent(std::make_unique<CountedEvent>(i, deleted));
        EXPECT_EQ(std::count(capture.lines.begin(), capture.lines.end(), "Com_QueueEvent: overflow"), c.overflows);
        EXPECT_EQ(deleted, c.overflows) << "the lost events are deleted when overwritten";
        std::vector<int> ids;
        EXPECT_EQ(Drain(ids), Sys::kEventRingSize);
        EXPECT_EQ(ids.front(), c.overflows);
        EXPECT_EQ(ids.back(), c.queued - 1);
    }
}

TEST_F(EventQueue, WrapsAroundTheRingManyTimes)
{
    int deleted = 0;
    std::vector<int> ids;
    // The 3500 events pass the end of the 1024 slots three times, yet at most 700 wait at once, so
    // none is lost.
    for (int round = 0; round < 5; ++round) {
        for (int i = 0; i < 700; ++i)
            Com_QueueEvent(std::make_unique<CountedEvent>(round * 700 + i, deleted));
        EXPECT_EQ(Drain(ids), 700);
    }
    for (size_t i = 0; i < ids.size(); ++i)
        ASSERT_EQ(ids[i], static_cast<int>(i));
}

TEST_F(EventQueue, ClearDeletesWhatIsQueued)
{
    int deleted = 0;
    Com_QueueEvent(std::make_unique<CountedEvent>(0, deleted));
    Com_QueueEvent(std::make_unique<CountedEvent>(1, deleted));
    Sys::ClearQueuedEvents();
    EXPECT_EQ(deleted, 2);
    EXPECT_EQ(Sys::TakeQueuedEvent(), nullptr);
}

} // namespace
