// MulDiv rounds as Windows does; the tick count moves forward.
#include "platform/core/winapi.h"

#include <gtest/gtest.h>

TEST(WinApi, MulDivRoundsHalfAwayFromZero)
{
    struct Case
    {
        int a, b, c, expected;
    };
    const Case cases[] = {
        {1, 255, 2, 128}, {3, 255, 7, 109}, {-1, 255, 2, -128},   {1, -255, 2, -128},
        {10, 0, 3, 0},    {5, 5, 0, -1},    {254, 255, 254, 255}, {0x40000000, 4, 8, 0x20000000},
        {7, 1, -2, -4},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.expected) << c.a << "*" << c.b << "/" << c.c;
}

TEST(WinApi, TickCountAdvances)
{
    const auto first = GetTickCount();
    const auto second = GetTickCount();
    EXPECT_GE(second - first, 0u);
    EXPECT_LT(second - first, 1000u);
}
