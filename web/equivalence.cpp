// The URL and local name conversions through an equivalence pair.
#include "equivalence.h"

#include "shared/dirpath.h"

#include "platform/net/weburl.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <algorithm>
#include <optional>

namespace {

const char NoEquivalence[] = "No Equivalence it's seem";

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

// `prefix` without its trailing slashes: "/home/me/site/" and "/home/me/site" are one folder.
QByteArray withoutTrailingSlash(QByteArray prefix)
{
    while (prefix.endsWith('/'))
        prefix.chop(1);
    return prefix;
}

// What follows `prefix` in `name` ("" or from a '/' on), when `name` is `prefix` or lies below
// it: whole segments only, so "/home/me/site-old" is not below "/home/me/site". An empty prefix
// never matches.
std::optional<QByteArray> below(const QByteArray &name, const QByteArray &prefix)
{
    if (prefix.isEmpty())
        return std::nullopt;
    const QByteArray base = withoutTrailingSlash(prefix);
    if (!name.startsWith(base) || (name.size() > base.size() && name[base.size()] != '/'))
        return std::nullopt;
    return name.mid(base.size());
}

// A decoded URL's bytes that no file name should get: a control byte (a NUL would end the name
// early) or a sequence that is not UTF-8, which the window could not show as it is.
bool unfitForAFileName(const QByteArray &name)
{
    const bool control = std::any_of(name.begin(), name.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
    });
    return control || !QUtf8StringView(name).isValidUtf8();
}

// The result of a swap whose name after the prefix is `rest` and that reads `swapped` in all;
// refused, with the notice saying why, when it would leave the pair's directory or be cut.
EquivalenceResult checked(const QByteArray &rest, const QByteArray &swapped)
{
    EquivalenceResult result;
    if (leavesItsRoot(rest))
        result.notices.push_back("The name leaves the equivalence directory: refused");
    else if (swapped.size() > ShortString::MaxLength)
        result.notices.push_back("The name would be longer than 255 bytes: refused");
    else
        result.name = ShortString(swapped);
    return result;
}

} // namespace

std::optional<EquivalenceResult> Equivalence::refusedPrefix() const
{
    EquivalenceResult refused;
    if (urlPrefix.size() > ShortString::MaxLength)
        refused.notices.push_back("The equivalence URL is longer than 255 bytes: refused");
    else if (localPrefix.size() > ShortString::MaxLength)
        refused.notices.push_back("The equivalence directory is longer than 255 bytes: refused");
    else
        return std::nullopt;
    return refused;
}

EquivalenceResult Equivalence::localFromURL(const QByteArray &url) const
{
    if (std::optional<EquivalenceResult> refused = refusedPrefix())
        return *refused;
    // Compared decoded, so that a typed blank and a %20 name one page; the fragment is no part
    // of the page.
    const QByteArray name = WebUrl::decoded(WebUrl::encodedTyped(url));
    const QByteArray prefix = WebUrl::decoded(WebUrl::encodedTyped(urlPrefix));
    const std::optional<QByteArray> rest = below(name, prefix);
    if (!rest) {
        EquivalenceResult none;
        none.notices.push_back(NoEquivalence);
        return none;
    }
    if (unfitForAFileName(*rest)) {
        EquivalenceResult refused;
        refused.notices.push_back("The URL's name decodes to a control character or to bytes "
                                  "that are not UTF-8: refused");
        return refused;
    }
    EquivalenceResult result = checked(*rest, withoutTrailingSlash(localPrefix) + *rest);
    result.directory = directoryPart(result.name); // none for a refused name
    // Long file names keep ".html": cut to ".htm", the way back would name another page.
    return result;
}

EquivalenceResult Equivalence::urlFromLocal(const QByteArray &local) const
{
    if (std::optional<EquivalenceResult> refused = refusedPrefix())
        return *refused;
    const std::optional<QByteArray> rest = below(local, localPrefix);
    if (!rest) {
        EquivalenceResult none;
        none.notices.push_back(NoEquivalence);
        return none;
    }
    const QByteArray prefix = WebUrl::encodedTyped(withoutTrailingSlash(urlPrefix));
    return checked(*rest, prefix + WebUrl::encodedPath(*rest));
}
