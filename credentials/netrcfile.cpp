// The .netrc grammar: white-space separated tokens, '"' quoting and '\' escapes; a macro
// definition runs to the next empty line; '#' where a keyword is due starts a comment line.
#include "credentials/netrcfile.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

class Tokens
{
public:
    explicit Tokens(const QByteArray &text)
        : m_text(text)
    {}

    // The next token, or nullopt at the end.
    std::optional<QByteArray> next()
    {
        while (m_at < m_text.size() && isSpace(m_text[m_at]))
            ++m_at;
        if (m_at >= m_text.size())
            return std::nullopt;
        const bool quoted = m_text[m_at] == '"';
        if (quoted)
            ++m_at;
        QByteArray token;
        for (; m_at < m_text.size(); ++m_at) {
            char c = m_text[m_at];
            if (quoted ? c == '"' : isSpace(c))
                break;
            if (c == '\\' && m_at + 1 < m_text.size())
                c = m_text[++m_at];
            token += c;
        }
        if (quoted && m_at < m_text.size())
            ++m_at; // the closing quote
        return token;
    }
    // The rest of the line, for a comment.
    void skipLine()
    {
        while (m_at < m_text.size() && m_text[m_at] != '\n')
            ++m_at;
    }
    // A macro's body: every line up to an empty one (a line end right after a line end).
    void skipMacro()
    {
        skipLine();
        while (m_at < m_text.size()) {
            ++m_at; // past the line end
            qsizetype end = m_text.indexOf('\n', m_at);
            if (end < 0)
                end = m_text.size();
            const bool empty = end == m_at || (end == m_at + 1 && m_text[m_at] == '\r');
            m_at = end;
            if (empty)
                return;
        }
    }

private:
    const QByteArray &m_text;
    qsizetype m_at = 0;
};

bool fileIsPrivate(const struct stat &info)
{
    return (info.st_mode & (S_IRWXG | S_IRWXO)) == 0 && info.st_uid == ::geteuid();
}

} // namespace

QString NetrcFile::defaultPath()
{
    return QDir::homePath() + QStringLiteral("/.netrc");
}

NetrcFile NetrcFile::parse(const QByteArray &text)
{
    NetrcFile file;
    Tokens tokens(text);
    Entry *entry = nullptr;
    while (const std::optional<QByteArray> token = tokens.next()) {
        if (*token == "machine" || *token == "default") {
            file.m_entries.push_back({});
            entry = &file.m_entries.back();
            entry->isDefault = *token == "default";
            if (!entry->isDefault)
                entry->machine = tokens.next().value_or(QByteArray());
        } else if (*token == "macdef") {
            tokens.skipMacro();
            entry = nullptr; // what follows a macro belongs to no entry
        } else if (token->startsWith('#')) {
            tokens.skipLine();
        } else if (*token == "login" || *token == "password" || *token == "account") {
            const QByteArray value = tokens.next().value_or(QByteArray());
            if (entry && *token == "login")
                entry->login = value;
            if (entry && *token == "password") {
                entry->password = value;
                entry->hasPassword = true;
            }
        }
        // Other words are skipped, as curl skips them.
    }
    return file;
}

NetrcFile NetrcFile::read(const QString &path)
{
    NetrcFile file;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (errno != ENOENT)
            file.m_error =
                QStringLiteral("%1 cannot be read: %2").arg(path, qt_error_string(errno));
        return file;
    }
    struct stat info;
    QByteArray text;
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= MaxSize;
    if (ok) {
        text.resize(qsizetype(info.st_size));
        ok = ::read(fd, text.data(), std::size_t(text.size())) == ssize_t(text.size());
    }
    ::close(fd);
    if (!ok) {
        file.m_error = QStringLiteral("%1 is not a regular file of at most 1 MiB that can be read: "
                                      "not used")
                           .arg(path);
        return file;
    }
    file = parse(text);
    const bool holdsPassword = std::any_of(file.m_entries.begin(), file.m_entries.end(),
                                           [](const Entry &entry) { return entry.hasPassword; });
    if (holdsPassword && !fileIsPrivate(info)) {
        file.m_entries.clear();
        file.m_error = QStringLiteral("%1 holds passwords and others can read it or it is not "
                                      "yours: not used (make it private with: chmod 600 %1)")
                           .arg(path);
    }
    return file;
}

std::optional<NetrcFile::Entry> NetrcFile::lookup(const QByteArray &host,
                                                  const QByteArray &login) const
{
    // In file order, as ftp(1) and curl look: a default entry matches where it stands (it
    // belongs after every machine entry).
    for (const Entry &entry : m_entries) {
        const bool hostFits =
            entry.isDefault || entry.machine.compare(host, Qt::CaseInsensitive) == 0;
        if (hostFits && (login.isEmpty() || entry.login == login))
            return entry;
    }
    return std::nullopt;
}
