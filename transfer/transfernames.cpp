// TransferNames: the checks every transfer's names pass, the window's and the command line's.
#include "transfernames.h"

#include "urlcheck.h"

#include "platform/core/shortstring.h"
#include "platform/net/weburl.h"

#include <algorithm>

#include <sys/stat.h>

namespace TransferNames {

namespace {

bool hasControlCharacter(const QString &text)
{
    return std::any_of(text.begin(), text.end(),
                       [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; });
}

} // namespace

QByteArray urlToSend(const QString &typedUrl)
{
    return WebUrl::encodedTyped(UrlCheck::normalized(typedUrl).toUtf8());
}

QString refusal(const QString &typedUrl, const QByteArray &local)
{
    const QByteArray url = urlToSend(typedUrl);
    if (url.size() > ShortString::MaxLength)
        return QStringLiteral("The URL is longer than 255 bytes: nothing was sent");
    if (local.size() > ShortString::MaxLength)
        return QStringLiteral("The local name is longer than 255 bytes: nothing was sent");
    if (hasControlCharacter(UrlCheck::normalized(typedUrl))) // not yet encoded
        return QStringLiteral(
            "The URL holds a line break or another control character: nothing was sent");
    if (const QString problem = UrlCheck::problem(QString::fromUtf8(url)); !problem.isEmpty())
        return QStringLiteral("Bad URL: ") + problem;
    return QString();
}

bool isOrdinaryFile(const QByteArray &name)
{
    // Asked by the name's own bytes: a name that is not UTF-8 is still the file it names.
    struct stat status
    {
    };
    return ::stat(name.constData(), &status) == 0 && S_ISREG(status.st_mode);
}

} // namespace TransferNames
