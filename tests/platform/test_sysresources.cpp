// GetFreeSystemResources: the three measures move the right way when the process uses more.
#include "platform/desktop/sysresources.h"

#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {
// Sets a soft limit for one test and puts the old one back.
class SoftLimit
{
public:
    SoftLimit(int resource, rlim_t value)
        : m_resource(resource)
    {
        getrlimit(resource, &m_saved);
        rlimit changed = m_saved;
        changed.rlim_cur = std::min(value, m_saved.rlim_max);
        m_ok = setrlimit(resource, &changed) == 0 && changed.rlim_cur == value;
    }
    ~SoftLimit() { setrlimit(m_resource, &m_saved); }
    bool ok() const { return m_ok; }

private:
    int m_resource;
    rlimit m_saved{};
    bool m_ok = false;
};

// What a measure in percent says is in use, given the limit it was taken against.
long long usedFrom(int percent, long long limit)
{
    return limit * (100 - percent) / 100;
}
} // namespace

TEST(SysResources, EveryMeasureIsAPercentage)
{
    for (int which : {GFSR_SYSTEMRESOURCES, GFSR_GDIRESOURCES, GFSR_USERRESOURCES}) {
        const int value = GetFreeSystemResources(which);
        EXPECT_GE(value, 0) << which;
        EXPECT_LE(value, 100) << which;
    }
    // A running machine has memory both in use and available.
    EXPECT_GT(GetFreeSystemResources(GFSR_SYSTEMRESOURCES), 0);
    EXPECT_LT(GetFreeSystemResources(GFSR_SYSTEMRESOURCES), 100);
    EXPECT_EQ(GetFreeSystemResources(3), 0);
    EXPECT_EQ(GetFreeSystemResources(-1), 0);
}

TEST(SysResources, OpenFilesLowerTheGdiFigure)
{
    const int open = 100;
    SoftLimit limit(RLIMIT_NOFILE, 400);
    ASSERT_TRUE(limit.ok());
    const int before = GetFreeSystemResources(GFSR_GDIRESOURCES);
    std::vector<int> fds;
    for (int i = 0; i < open; ++i)
        fds.push_back(dup(0));
    const int after = GetFreeSystemResources(GFSR_GDIRESOURCES);
    for (int fd : fds)
        close(fd);
    EXPECT_EQ(before - after, open * 100 / 400);
    EXPECT_EQ(GetFreeSystemResources(GFSR_GDIRESOURCES), before);
}

// Other processes of the same user come and go meanwhile, so the figures are compared loosely.
TEST(SysResources, ThreadsLowerTheUserFigure)
{
    rlimit current{};
    getrlimit(RLIMIT_NPROC, &current);
    const long long wide = 1'000'000;
    long long used = 0;
    {
        SoftLimit limit(RLIMIT_NPROC, std::min<rlim_t>(wide, current.rlim_max));
        ASSERT_TRUE(limit.ok());
        used = usedFrom(GetFreeSystemResources(GFSR_USERRESOURCES), wide);
    }
    const int started = 100;
    const rlim_t narrow = rlim_t(used + 400);
    SoftLimit limit(RLIMIT_NPROC, narrow);
    ASSERT_TRUE(limit.ok());
    const int before = GetFreeSystemResources(GFSR_USERRESOURCES);

    std::mutex mutex;
    std::condition_variable release;
    bool done = false;
    std::vector<std::thread> threads;
    for (int i = 0; i < started; ++i)
        threads.emplace_back([&] {
            std::unique_lock lock(mutex);
            release.wait(lock, [&] { return done; });
        });
    const int during = GetFreeSystemResources(GFSR_USERRESOURCES);
    {
        std::lock_guard lock(mutex);
        done = true;
    }
    release.notify_all();
    for (auto &t : threads)
        t.join();

    const int expectedDrop = int(started * 100 / narrow);
    EXPECT_NEAR(before - during, expectedDrop, 4);
}
