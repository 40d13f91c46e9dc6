// StagedFile: a file written aside and put in place later, so several files change together.
#pragma once

#include <QByteArray>
#include <QString>

// Written under a hidden name beside its target (".NAME.staged-XXXXXX", which no reader of
// NAME's kind picks up) and synced; renamed over the target by commit(), removed otherwise.
class StagedFile
{
public:
    StagedFile() = default;
    ~StagedFile();
    StagedFile(StagedFile &&other) noexcept;
    StagedFile &operator=(StagedFile &&other) noexcept;
    StagedFile(const StagedFile &) = delete;
    StagedFile &operator=(const StagedFile &) = delete;

    // Stages `content` for `target` (its folder made when missing), replacing what was staged
    // before; false when it cannot be written, and nothing is staged then.
    bool write(const QString &target, const QByteArray &content);
    bool isStaged() const { return !m_temporary.isEmpty(); }

    // Renames the staged file over its target and syncs the folder; false when that fails, and
    // the staged file is removed.
    bool commit();
    // Removes the staged file; the target stays as it was.
    void discard();

private:
    QByteArray m_target;
    QByteArray m_temporary;
};
