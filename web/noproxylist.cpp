// NoProxyList: the list cut at its commas, and the wildcard walk without backtracking.
#include "noproxylist.h"

// Cuts a comma-separated text into entries once, at construction, then tries a host against them
// in order until one matches. The match walks host and entry with one index each, and neither
// index ever steps back.
NoProxyList::NoProxyList(const ShortString &text)
{
    // An empty text must leave the list empty: the loop below would store one empty entry, and an
    // empty entry matches every host.
    if (!text.contains(',')) {
        if (!text.isEmpty())
            m_entries.push_back(text);
        return;
    }
    int from = 0;
    for (;;) {
        const int comma = text.indexOf(',', from);
        m_entries.push_back(text.mid(from, comma < 0 ? ShortString::MaxLength : comma - from));
        if (comma < 0)
            break;
        from = comma + 1;
    }
}

bool NoProxyList::matches(const ShortString &host) const
{
    for (const ShortString &entry : m_entries)
        if (MatchNoProxyEntry(host, entry))
            return true;
    return false;
}

bool NoProxyList::MatchNoProxyEntry(const ShortString &host, const ShortString &entry)
{
    int h = 0, e = 0;
    const int hn = host.length(), en = entry.length();
    while (h < hn && e < en) {
        if (entry[e] == '?') {
            ++h;
            ++e;
        } else if (entry[e] == '*') {
            ++e;
            if (e < en && entry[e] == '.')
                ++e;
            if (e >= en)
                return true;
            while (h < hn && host[h] != entry[e])
                ++h;
            if (h >= hn)
                return false;
            while (e < en && h < hn && entry[e] == '?') {
                ++h;
                ++e;
            }
        }
        // A wildcard may have used up either text, so both indices are checked again before the
        // characters are read; "node?" against "node7" ends here.
        if (h >= hn || e >= en)
            return true;
        if (host[h] != entry[e])
            return false;
        ++h;
        ++e;
    }
    return true;
}
