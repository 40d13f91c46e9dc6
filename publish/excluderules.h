// Which names of a site's folder are not published: glob patterns, by default ".*" and "*~".
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

class ExcludeRules
{
public:
    // The patterns used when the settings name none: hidden names and editors' backups.
    static QList<QByteArray> defaultPatterns() { return {".*", "*~"}; }

    ExcludeRules()
        : ExcludeRules(defaultPatterns())
    {}
    explicit ExcludeRules(QList<QByteArray> patterns);

    // The rules of the settings' exclude list: patterns separated by ';', blanks around each
    // ignored, empty ones skipped. `present` false (no such key) gives the defaults; an empty
    // list excludes nothing. A list that fills the settings' 255 bytes may have been cut, which
    // could turn "*.psd" into "*": it is refused (nullopt) with `error` saying so.
    static std::optional<ExcludeRules> fromSetting(const QString &text, bool present,
                                                   QString *error);

    const QList<QByteArray> &patterns() const { return m_patterns; }

    // Whether the file or folder `relativePath` (from the site's root, '/' between segments)
    // is left out. A pattern without '/' is matched against the last segment, at any depth; one
    // with '/' against the whole path from the root, a leading '/' standing for the root ('*' and
    // '?' never match '/'). An excluded folder is left out with everything in it.
    bool excludes(const QByteArray &relativePath) const;

private:
    struct Glob
    {
        QByteArray pattern;
        bool whole; // matched against the whole path, not the last name
    };
    QList<QByteArray> m_patterns;
    QList<Glob> m_globs;
};
