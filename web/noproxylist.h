// NoProxyList: the hosts reached without the proxy, and the wildcard match of a host against them.
#pragma once

#include "platform/core/shortstring.h"

#include <vector>

class NoProxyList
{
public:
    // The comma-separated entries of `text`, in order and untrimmed: a blank is part of an
    // entry, two adjacent commas give an empty one; an empty text gives none.
    explicit NoProxyList(const ShortString &text);

    const std::vector<ShortString> &entries() const { return m_entries; }
    // Whether `host` matches at least one entry.
    bool matches(const ShortString &host) const;
    // `host` against one entry: '?' stands for any one character, '*' (and one '.' directly
    // behind it) skips to the first occurrence of what follows it, without backtracking; a
    // text walked to its end without a difference is a match. Compared exactly, case-sensitive.
    static bool MatchNoProxyEntry(const ShortString &host, const ShortString &entry);

private:
    std::vector<ShortString> m_entries;
};
