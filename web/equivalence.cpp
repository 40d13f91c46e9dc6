// The URL and local name conversions through an equivalence pair.
#include "equivalence.h"

#include "shared/dirpath.h"

#include <QByteArray>
#include <QList>

namespace {

// Whether a relative name, with its "." and ".." resolved, ever climbs above where it starts.
bool leavesItsRoot(const QByteArray &relative)
{
    int depth = 0;
    for (const QByteArray &segment : relative.split('/')) {
        if (segment == "..") {
            if (--depth < 0)
                return true;
        } else if (!segment.isEmpty() && segment != ".") {
            ++depth;
        }
    }
    return false;
}

// `name` with its prefix `from` swapped for `to`. The prefix is matched at the start only, and a
// name that climbs out of it, or that a counted string could not hold whole, is refused rather
// than cut or followed: an empty name and the notice that says why.
EquivalenceResult swapPrefix(const ShortString &name, const ShortString &from,
                             const ShortString &to)
{
    EquivalenceResult result;
    if (from.isEmpty() || !name.view().starts_with(from.view())) {
        result.notices.push_back("No Equivalence it's seem");
        return result;
    }
    const QByteArray rest = name.toByteArray().mid(from.length());
    const QByteArray swapped = to.toByteArray() + rest;
    if (leavesItsRoot(rest))
        result.notices.push_back("The name leaves the equivalence directory: refused");
    else if (swapped.size() > ShortString::MaxLength)
        result.notices.push_back("The name would be longer than 255 bytes: refused");
    else
        result.name = ShortString(swapped);
    return result;
}

} // namespace

EquivalenceResult Equivalence::localFromURL(const ShortString &url) const
{
    EquivalenceResult result = swapPrefix(url, urlPrefix, localPrefix);
    result.directory = directoryPart(result.name); // none for a refused name
    // Long file names keep ".html": cut to ".htm", the way back would name another page.
    return result;
}

EquivalenceResult Equivalence::urlFromLocal(const ShortString &local) const
{
    return swapPrefix(local, localPrefix, urlPrefix);
}
