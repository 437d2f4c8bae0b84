#pragma once

#include <chrono>

#include <gtest/gtest.h>

#include "engine/core/testing/ErrorsTesting.h"

// For tests only. Puts the drop guard on a fake clock that each test starts a full second
// after any drop an earlier test made, so the quick-drop count starts from zero and tests
// that drop in one process never add up to a storm.
namespace Sys::detail {


class DropClockFixture : public testing::Test {
protected:
    void SetUp() override
    {
        SetDropClock([] { return fakeDropNow; });
        fakeDropNow += std::chrono::seconds(1);
    }
    void TearDown() override { SetDropClock(&SpacedDropClock); }
};

} // namespace Sys::detail
