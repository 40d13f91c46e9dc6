// Watching what a test's code syncs to disk, and when.
#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

// While it lives, every fsync of the process is written down: the file or folder synced (by
// path), whether it is a folder, and what the watched file held at that moment. A test linking
// this stands in for the C library's fsync, which still does the work; one watch at a time.
class SyncWatch
{
public:
    struct Sync
    {
        QString path;
        bool folder;
        QByteArray watchedContent;
    };

    explicit SyncWatch(QString watched);
    ~SyncWatch();
    SyncWatch(const SyncWatch &) = delete;
    SyncWatch &operator=(const SyncWatch &) = delete;

    const std::vector<Sync> &syncs() const;
};
