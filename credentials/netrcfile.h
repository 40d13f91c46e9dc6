// ~/.netrc as ftp(1) and curl read it: machine, login, password, default, macdef. Never written.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

class NetrcFile
{
public:
    struct Entry
    {
        QByteArray machine; // empty for the default entry
        bool isDefault = false;
        QByteArray login, password;
        bool hasPassword = false;
    };

    // The largest file read; a larger one is refused (a .netrc is a few lines).
    static constexpr qint64 MaxSize = 1 << 20;

    // $HOME/.netrc
    static QString defaultPath();

    // Reads the file at `path`. A missing file is an empty one, without a message. A file that
    // holds a password and that others (its group or the world) may read or write, or that
    // another user owns, is refused whole with a message saying so, as ftp(1) refuses it.
    static NetrcFile read(const QString &path);
    // The entries of a file's text, without looking at the file's permissions.
    static NetrcFile parse(const QByteArray &text);

    // Why the file was not used, for the log (never with a password); empty when it was.
    const QString &error() const { return m_error; }
    const QList<Entry> &entries() const { return m_entries; }

    // The first entry, in file order, that is for the host (without regard to case) or is the
    // default entry, and has that login when one is given. None when no entry fits.
    std::optional<Entry> lookup(const QByteArray &host, const QByteArray &login = {}) const;

private:
    QList<Entry> m_entries;
    QString m_error;
};
