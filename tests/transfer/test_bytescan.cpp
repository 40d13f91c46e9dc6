// ByteScan: the log's one pass over a trace, against the plain count of what it finds.
#include "transfer/bytescan.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

// The log's one pass over a trace finds raw data and counts line ends as the two checks apart
// would, wherever the byte stands and however long the text (a CR LF across a block's edge
// counting once), in each of its widths.
TEST(ByteScan, OnePassFindsRawDataAndCountsLineEnds)
{
    using Scan = int (*)(const char *, int, bool &);
    std::vector<std::pair<const char *, Scan>> scans = {{"16 bytes", ByteScan::scanText16},
                                                        {"chosen", ByteScan::scanText}};
#if defined(BYTESCAN_HAS_SCAN32)
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt"))
        scans.emplace_back("32 bytes", ByteScan::scanText32);
#endif
    QByteArray text;
    for (int i = 0; i < 255; ++i)
        text += "ab\r\ncd\re\n"[i % 9];
    const auto plainCount = [](const QByteArray &bytes) {
        int count = 0;
        for (qsizetype i = 0; i < bytes.size(); ++i)
            count += bytes[i] == '\r' || (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r'));
        return count;
    };
    for (const auto &[name, scan] : scans) {
        for (int length = 0; length <= 255; ++length) {
            const QByteArray clean = text.left(length);
            bool raw = true;
            EXPECT_EQ(scan(clean.constData(), length, raw), plainCount(clean)) << name << length;
            EXPECT_FALSE(raw) << name << " " << length;
            for (int at = 0; at < length; ++at) {
                QByteArray dirty = clean;
                dirty[at] = at % 2 ? '\x08' : '\0';
                EXPECT_EQ(scan(dirty.constData(), length, raw), plainCount(dirty)) << name;
                EXPECT_TRUE(raw) << name << " " << length << " " << at;
                // A line end alone among plain bytes, found wherever it stands.
                for (const char end : {'\r', '\n'}) {
                    QByteArray lone(length, 'x');
                    lone[at] = end;
                    EXPECT_EQ(scan(lone.constData(), length, raw), 1) << name << " " << at;
                    EXPECT_FALSE(raw) << name << " " << length << " " << at;
                }
            }
        }
    }
}
