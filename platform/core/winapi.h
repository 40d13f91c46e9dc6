// The small Windows functions the system relies on, on Linux.
#pragma once

#include <cstdint>

// Milliseconds since boot, wrapping at 32 bits.
std::uint32_t GetTickCount();

// a * b / c with a 64-bit product, rounded half away from zero; -1 when c is 0.
int MulDiv(int a, int b, int c);
