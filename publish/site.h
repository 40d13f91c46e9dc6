// A site: a local folder published under a URL prefix.
#pragma once

#include <QByteArray>
#include <QString>

struct Site
{
    QString folder;       // absolute and clean, no '/' at the end (but the root's)
    QByteArray urlPrefix; // as typed, with a '/' at the end

    // `folder` made absolute and clean, `urlPrefix` given its '/', so that one site typed two
    // ways ("site" or "./site/", "http://h/s" or "http://h/s/") keeps one record.
    static Site of(const QString &folder, const QByteArray &urlPrefix);
};
