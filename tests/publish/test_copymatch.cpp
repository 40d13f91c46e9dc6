// Telling the copy that was sent from another by the validators the server gives.
#include "publish/copymatch.h"

#include <gtest/gtest.h>

namespace {

// Runs matchCopy() over a table of validator pairs, those recorded when a copy was sent and those
// the server gives now, and expects Same, Changed or Unknown. ETags, compared without their weak
// mark, decide when both sides have one; otherwise the date and length do, and without those the
// answer is Unknown. A second test pins down how opaqueTag() takes the weak mark off.
struct MatchCase
{
    const char *name;
    Validators sent, now;
    CopyMatch expected;
};

const QByteArray Date = "Fri, 25 Dec 2026 02:02:04 GMT";
// One second after Date, so the rows that use it differ in the date alone.
const QByteArray Later = "Fri, 25 Dec 2026 02:02:05 GMT";

// Equal lengths alone prove nothing: in the lighttpd row both are 5, yet the answer is Unknown.
const MatchCase MatchCases[] = {
    {"the same strong ETag", {"\"a-5\"", {}, 5}, {"\"a-5\"", Date, 5}, CopyMatch::Same},
    {"another ETag", {"\"a-5\"", Date, 5}, {"\"b-5\"", Date, 5}, CopyMatch::Changed},
    {"Apache's weak ETag turned strong a second later",
     {"W/\"5-6636bb5e5ac32\"", Date, 5},
     {"\"5-6636bb5e5ac32\"", Date, 5},
     CopyMatch::Same},
    {"a weak ETag of another copy", {"W/\"5-1\"", {}, 5}, {"W/\"5-2\"", {}, 5}, CopyMatch::Changed},
    {"the ETags decide over the dates", {"\"a\"", Date, 5}, {"\"a\"", Later, 5}, CopyMatch::Same},
    {"no ETag now: the date and length", {"\"a\"", Date, 5}, {{}, Date, 5}, CopyMatch::Same},
    {"the same date, another length", {{}, Date, 5}, {{}, Date, 6}, CopyMatch::Changed},
    {"another date", {{}, Date, 5}, {{}, Later, 5}, CopyMatch::Changed},
    {"a length not known on one side", {{}, Date, -1}, {{}, Date, 9}, CopyMatch::Same},
    {"lighttpd: an ETag recorded from the PUT, none on HEAD",
     {"\"3442659531\"", {}, 5},
     {{}, {}, 5},
     CopyMatch::Unknown},
    {"nothing recorded", {}, {"\"a\"", Date, 5}, CopyMatch::Unknown},
    {"nothing given", {{}, Date, 5}, {}, CopyMatch::Unknown},
};

} // namespace

TEST(CopyMatch, ValidatorsTellTheCopyApart)
{
    for (const MatchCase &c : MatchCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(matchCopy(c.sent, c.now), c.expected);
    }
}

TEST(CopyMatch, OpaqueTagDropsOnlyTheWeakness)
{
    EXPECT_EQ(opaqueTag("W/\"x\""), "\"x\"");
    // Here W/ stands inside the quotes, so it belongs to the tag and stays.
    EXPECT_EQ(opaqueTag("\"W/x\""), "\"W/x\"");
    EXPECT_EQ(opaqueTag(""), "");
}
