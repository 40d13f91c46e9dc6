// S3Backoff: which answers are tried again, and the pauses between the tries.
#include "s3/s3backoff.h"

#include <gtest/gtest.h>

namespace {

using std::chrono::milliseconds;

TEST(S3Backoff, RetriesOnlyWhatAsksToBeRetried)
{
    EXPECT_TRUE(S3Backoff::asksToRetry(503, "SlowDown"));
    EXPECT_TRUE(S3Backoff::asksToRetry(503, ""));
    EXPECT_TRUE(S3Backoff::asksToRetry(400, "SlowDown"));
    for (const int status : {200, 400, 403, 404, 409, 412, 500})
        EXPECT_FALSE(S3Backoff::asksToRetry(status, "AccessDenied")) << status;
}

TEST(S3Backoff, PausesGrowToTheirCapAndStopAfterTheLastRetry)
{
    const struct
    {
        int retry;
        milliseconds least, most;
    } cases[] = {
        {1, milliseconds(250), milliseconds(499)},   {2, milliseconds(500), milliseconds(999)},
        {3, milliseconds(1000), milliseconds(1999)}, {4, milliseconds(2000), milliseconds(3999)},
        {5, milliseconds(4000), milliseconds(7999)}, {6, milliseconds(8000), milliseconds(15999)},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(S3Backoff::delay(c.retry, 0), c.least) << c.retry;
        EXPECT_EQ(S3Backoff::delay(c.retry, 0xFFFFFFFFu), c.most) << c.retry;
        EXPECT_EQ(S3Backoff::delay(c.retry, 0x80000000u), c.least + (c.least * 2 - c.least) / 2);
    }
    for (const int retry : {0, -1, S3Backoff::MaxRetries + 1})
        EXPECT_FALSE(S3Backoff::delay(retry, 7)) << retry;
}

} // namespace
