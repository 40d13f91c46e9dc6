// UrlCheck: whether the program can use a URL, and why not.
#pragma once

#include <QString>

namespace UrlCheck {

// The URL as the transfer takes it: the blanks around it gone, its scheme in lower case
// ("HTTP://Host/" is "http://Host/").
QString normalized(const QString &url);

// Why a normalized URL cannot be used, worded to follow "Bad URL: "; empty when it can.
QString problem(const QString &url);

} // namespace UrlCheck
