// TransferProgress: percent, rate, time left and the line shown, from counts and times alone.
#include "transfer/transferprogress.h"

#include <gtest/gtest.h>

// Feeds TransferProgress hand-written byte counts and millisecond times, so the tests need neither
// a clock nor a transfer. Each sequence begins with start, then update takes the count so far, the
// total (-1 when unknown) and the time, and the getters are read back after it. The size and
// duration texts are static helpers, checked on their own.
TEST(TransferProgress, PercentTextAndTimeLeftFromTheCounts)
{
    struct Case
    {
        const char *name;
        std::int64_t done, total; // after 2 s at 1 MB/s, done counted from 0
        int percent;
        std::int64_t left;
        const char *text;
    };
    const Case cases[] = {
        {"known length", 2'000'000, 10'000'000, 20, 8,
         "2.0 MB of 10.0 MB (20%), 1.0 MB/s, 8 s left"},
        {"unknown length", 2'000'000, -1, -1, -1, "2.0 MB, 1.0 MB/s"},
        {"all moved", 2'000'000, 2'000'000, 100, 0, "2.0 MB of 2.0 MB (100%), 1.0 MB/s"},
        {"empty body", 0, 0, 100, 0, "0 bytes of 0 bytes (100%)"},
        {"minutes left", 2'000'000, 200'000'000, 1, 198,
         "2.0 MB of 200.0 MB (1%), 1.0 MB/s, 3 min 18 s left"},
    };
    for (const Case &c : cases) {
        TransferProgress progress;
        progress.start(0);
        // The empty body skips this sample and gets one update only. The other rows move 1,000,000
        // bytes in each second, so a total of 10,000,000 leaves 8,000,000 / 1,000,000 = 8 s.
        if (c.done > 0)
            progress.update(c.done / 2, c.total, 1000);
        progress.update(c.done, c.total, 2000);
        EXPECT_EQ(progress.percent(), c.percent) << c.name;
        EXPECT_EQ(progress.secondsLeft(), c.left) << c.name;
        EXPECT_EQ(progress.text().toStdString(), c.text) << c.name;
    }
}

TEST(TransferProgress, RateFollowsTheLastSecondsAndStartsAgainWhenTheCountGoesBack)
{
    TransferProgress progress;
    progress.start(0);
    progress.update(100, -1, 100);
    EXPECT_EQ(progress.rate(), 0) << "too short a span to measure";
    EXPECT_EQ(progress.secondsLeft(), -1);

    // 10 s at 1 MB/s, then 4 s at 4 MB/s: the rate is the recent one, not the average.
    std::int64_t done = 0, now = 0;
    for (; now < 10'000; now += 250)
        progress.update(done += 250'000, -1, now + 250);
    for (int i = 0; i < 16; ++i, now += 250)
        progress.update(done += 1'000'000, -1, now + 250);
    // The average of the whole run would be 26,000,000 bytes / 14 s, about 1.86 MB/s, so this
    // holds only when the slow samples no longer count.
    EXPECT_NEAR(progress.rate(), 4'000'000, 1);

    // A transfer started again (after a refusal) counts from 0: no negative rate.
    progress.update(1000, 50'000, now + 250);
    EXPECT_EQ(progress.rate(), 0);
    progress.update(26'000, 50'000, now + 500);
    EXPECT_NEAR(progress.rate(), 100'000, 1);
    // 24,000 bytes at 100,000 bytes/s take 0.24 s, which is rounded up to 1.
    EXPECT_EQ(progress.secondsLeft(), 1);
}

// Size units are powers of 1000, so 209,715,200 bytes read 209.7 MB, not 200. 3725 s is 1 h 2 min
// 5 s, and the 5 s are dropped.
TEST(TransferProgress, SizesAndDurationsAsADesktopShowsThem)
{
    EXPECT_EQ(TransferProgress::sizeText(999).toStdString(), "999 bytes");
    EXPECT_EQ(TransferProgress::sizeText(1500).toStdString(), "1.5 kB");
    EXPECT_EQ(TransferProgress::sizeText(209'715'200).toStdString(), "209.7 MB");
    EXPECT_EQ(TransferProgress::durationText(59).toStdString(), "59 s");
    EXPECT_EQ(TransferProgress::durationText(60).toStdString(), "1 min 0 s");
    EXPECT_EQ(TransferProgress::durationText(3725).toStdString(), "1 h 2 min");
}
