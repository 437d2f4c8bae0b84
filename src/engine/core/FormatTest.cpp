/*
 * Checks that complete printf formats convert and that one short of arguments ends just before the
 * first unfilled conversion.
 */
#include "engine/core/Format.h"

#include <gtest/gtest.h>

TEST(Format, FormatsPrintfConversions)
{
    EXPECT_EQ(Str::Format("%s=%d (%.2f)", "x", 5, 1.5), "x=5 (1.50)");
    EXPECT_EQ(Str::Format("100%%"), "100%");
}

TEST(Format, MissingArgumentEndsOutputBeforeIt)
{
    EXPECT_EQ(Str::Format("a %s b %d c", "one"), "a one b ");
    EXPECT_EQ(Str::Format("only %s"), "only ");
}
