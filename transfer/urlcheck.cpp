// UrlCheck: the URLs the web component can use, told apart from those it would refuse or
// misread.
#include "urlcheck.h"

#include <algorithm>

namespace UrlCheck {

namespace {

const QString Http = QStringLiteral("http://");
const QString Https = QStringLiteral("https://");

// The port after the host: digits only, at most 65535 (0 stands for the scheme's own).
QString portProblem(const QString &port)
{
    if (port.isEmpty())
        return QStringLiteral("the port after \":\" is missing");
    const bool digits = std::all_of(port.begin(), port.end(), [](QChar c) {
        return c >= QLatin1Char('0') && c <= QLatin1Char('9');
    });
    bool number = false;
    const uint value = port.toUInt(&number);
    if (!digits || !number || value > 65535)
        return QStringLiteral("the port \"") + port +
               QStringLiteral("\" is not a number from 1 to 65535");
    return QString();
}

} // namespace

QString normalized(const QString &url)
{
    QString text = url.trimmed();
    for (const QString &scheme : {Http, Https})
        if (text.startsWith(scheme, Qt::CaseInsensitive))
            text.replace(0, scheme.size(), scheme);
    return text;
}

QString problem(const QString &url)
{
    const bool https = url.startsWith(Https);
    if (!https && !url.startsWith(Http))
        return QStringLiteral("only http:// and https:// are supported");
    const QString rest = url.mid(https ? Https.size() : Http.size());
    const qsizetype slash = rest.indexOf(QLatin1Char('/'));
    const QString authority = slash < 0 ? rest : rest.left(slash);
    // Never repeated in the message: the part before "@" may hold a password.
    if (authority.contains(QLatin1Char('@')))
        return QStringLiteral("a user name or password cannot be given in the URL: remove the part "
                              "up to \"@\"; the program asks for them when the server wants them");
    if (slash < 0)
        return QStringLiteral("a path must follow the host: add \"/\" after ") + authority;
    if (url.contains(QLatin1Char(' ')))
        return QStringLiteral("a URL cannot hold blanks: write each as %20");
    const qsizetype colon = authority.indexOf(QLatin1Char(':'));
    if (authority.left(colon < 0 ? authority.size() : colon).isEmpty())
        return QStringLiteral("the URL names no host");
    return colon < 0 ? QString() : portProblem(authority.mid(colon + 1));
}

} // namespace UrlCheck
