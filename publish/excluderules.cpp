// The exclude patterns of a site walk, matched with fnmatch on the names' own bytes.
#include "excluderules.h"

#include <fnmatch.h>

namespace {

// The most the settings file keeps of a value.
constexpr int SettingLimit = 255;

} // namespace

ExcludeRules::ExcludeRules(QList<QByteArray> patterns)
{
    for (QByteArray &pattern : patterns) {
        if (pattern.isEmpty())
            continue;
        // Taken before the leading '/' is dropped, so "/drafts" becomes "drafts" yet still matches
        // only at the root, not "old/drafts".
        const bool whole = pattern.contains('/');
        m_globs.push_back({pattern.startsWith('/') ? pattern.mid(1) : pattern, whole});
        m_patterns.push_back(std::move(pattern));
    }
}

std::optional<ExcludeRules> ExcludeRules::fromSetting(const QString &text, bool present,
                                                      QString *error)
{
    if (!present)
        return ExcludeRules();
    const QByteArray bytes = text.toUtf8();
    // Counted in UTF-8 bytes, not characters: 254 pass, while exactly 255 is refused because a cut
    // list would look the same.
    if (bytes.size() >= SettingLimit) {
        if (error)
            *error = QStringLiteral("The exclude list ([Publish] Exclude) fills the %1 bytes a "
                                    "setting can hold and may have been cut: shorten it")
                         .arg(SettingLimit);
        return std::nullopt;
    }
    QList<QByteArray> patterns;
    // An empty text yields one empty part, which the constructor skips, so no rule remains.
    for (const QByteArray &part : bytes.split(';'))
        patterns.push_back(part.trimmed());
    return ExcludeRules(std::move(patterns));
}

// Tests the given path only, not its parents: ".*" matches ".git" but not ".git/config", so a walk
// must not descend into an excluded folder.
bool ExcludeRules::excludes(const QByteArray &relativePath) const
{
    const qsizetype slash = relativePath.lastIndexOf('/');
    const QByteArray name = slash < 0 ? relativePath : relativePath.mid(slash + 1);
    for (const Glob &glob : m_globs) {
        const QByteArray &subject = glob.whole ? relativePath : name;
        if (::fnmatch(glob.pattern.constData(), subject.constData(),
                      glob.whole ? FNM_PATHNAME : 0) == 0)
            return true;
    }
    return false;
}
