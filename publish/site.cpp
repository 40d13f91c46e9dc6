// The normal form of a site's folder and URL prefix.
#include "site.h"

#include <QDir>
#include <QFileInfo>

Site Site::of(const QString &folder, const QByteArray &urlPrefix)
{
    Site site;
    site.folder = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    site.urlPrefix = urlPrefix.endsWith('/') ? urlPrefix : urlPrefix + '/';
    return site;
}
