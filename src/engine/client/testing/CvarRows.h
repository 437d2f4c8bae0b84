#pragma once

// Cvars checked as a table against the registry: default, the flags that travel on the wire
// (archive 0x1, user info 0x2, server info 0x4, system info 0x8, latch 0x20, read-only 0x40,
// temporary 0x100) and the end of the description, which the registry prefixes with the name.

#include <cstdint>
#include <span>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/core/cvar/CvarRegistry.h"

namespace ClientTest {

struct CvarRow {
    const char* name;
    const char* defaultValue;
    uint32_t flags;
    // Null when not checked.
    const char* description;
};

inline void ExpectCvarRows(std::span<const CvarRow> rows)
{
    for (const CvarRow& row : rows) {
        SCOPED_TRACE(row.name);
        Cvar::CvarRecord record;
        ASSERT_TRUE(Cvar::FindCvar(row.name, record));
        EXPECT_EQ(record.defaultValue, row.defaultValue);
        EXPECT_EQ(record.flags & (0x1 | 0x2 | 0x4 | 0x8 | 0x20 | 0x40 | 0x100), row.flags);
        if (row.description) {
            EXPECT_THAT(record.description, ::testing::EndsWith(std::string(" - ") + row.description));
        }
    }
}

} // namespace ClientTest
