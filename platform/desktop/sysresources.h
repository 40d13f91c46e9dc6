// The free-resource percentages that Windows reported, from real Linux measures.
#pragma once

constexpr int GFSR_SYSTEMRESOURCES = 0;
constexpr int GFSR_GDIRESOURCES = 1;
constexpr int GFSR_USERRESOURCES = 2;

// The free part of a resource in whole percent, 0 to 100: system = available memory, GDI = file
// descriptors this process may still open, USER = processes its user may still start. 0 for
// any other `which`.
int GetFreeSystemResources(int which);
