// A file size limit for the tests: writes fail as on a full disk.
#pragma once

#include <sys/resource.h>

// While it lives, no file of this process grows beyond `bytes`: a write past it fails as on a
// full disk (the signal that would end the process is ignored meanwhile).
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes);
    ~FileSizeLimit();

private:
    rlimit m_saved{};
    void (*m_savedHandler)(int) = nullptr;
};
