// The INI file facility with the Windows profile semantics the settings store relies on.
#pragma once

#include "platform/core/shortstring.h"

#include <QByteArray>

#include <QHash>
#include <QString>
#include <sys/types.h>

#include <vector>

// Reads the whole file when constructed and keeps it in memory; writes change that image and
// UpdateFile() replaces the file atomically in one write, so a save costs one read and one
// write whatever the number of keys. Sections and keys match without regard to case; a new
// section goes at the end of the file, a new key at the end of its section, an existing key is
// replaced in place. ReadString cuts values at 255 bytes; white space around keys and values is
// trimmed on reading. A line the program does not change is written back byte for byte, its CRs
// included; a replaced value keeps its line's end; new lines end in LF.
//
// An update (read, change, UpdateFile) made by one program while another updates the same file
// opens the file with ForUpdate: it holds the file's save lock from before the read until the
// object goes, so no other update comes between what it read and what it writes.
class TIniFile
{
public:
    enum Mode
    {
        ForReading,
        ForUpdate
    };
    // How long an update waits for another program's update of the same file to end.
    static constexpr int LockWaitMs = 5000;

    // ForUpdate throws EInOutError "Unable to write to " + path when the lock cannot be had.
    explicit TIniFile(QString path, Mode mode = ForReading);
    ~TIniFile();
    TIniFile(const TIniFile &) = delete;
    TIniFile &operator=(const TIniFile &) = delete;

    const QString &fileName() const { return m_path; }

    bool ValueExists(const QByteArray &section, const QByteArray &key) const;

    ShortString ReadString(const QByteArray &section, const QByteArray &key,
                           const ShortString &defaultValue) const;
    void WriteString(const QByteArray &section, const QByteArray &key, const ShortString &value);
    // A value whole, however long (a name that a cut would turn into another one).
    QByteArray ReadLongString(const QByteArray &section, const QByteArray &key,
                              const QByteArray &defaultValue) const;
    void WriteLongString(const QByteArray &section, const QByteArray &key, const QByteArray &value);
    // Decimal, or hexadecimal after "0x" (either case); the default when absent or not a number.
    int ReadInteger(const QByteArray &section, const QByteArray &key, int defaultValue) const;
    void WriteInteger(const QByteArray &section, const QByteArray &key, int value);
    // An integer; any value other than 0 is true.
    bool ReadBool(const QByteArray &section, const QByteArray &key, bool defaultValue) const;
    void WriteBool(const QByteArray &section, const QByteArray &key, bool value);
    void EraseSection(const QByteArray &section);

    // Files holding a secret are created readable by their owner only (0600).
    void setPrivate(bool secret) { m_private = secret; }

    // Replaces the file atomically: a temporary file beside it, then a rename and a sync of the
    // folder. A symbolic link stays a link: its target is replaced. Temporaries left by a killed
    // save are removed. Throws EInOutError "Unable to write to " + path + ": " + the reason
    // when that fails; the old file is then untouched.
    void UpdateFile();

    // Parses an integer text with the "0x" rule; false when it is not a number.
    static bool parseInteger(const ShortString &text, int &value);

private:
    // The whole file as the sections now stand.
    QByteArray fileContent() const;
    // The mode the new file gets; throws when `target` may not be replaced.
    mode_t fileMode(const QByteArray &target) const;
    // Writes `content` beside `target` and renames it over it; false when that failed (and
    // nothing changed), `why` saying why.
    static bool replaceAtomically(const QByteArray &target, const QByteArray &content, mode_t mode,
                                  QString &why);
    // Throws EInOutError "Unable to write to " + path, followed by ": " + `why` when it says why.
    [[noreturn]] void failed(const QString &why) const;
    struct Line
    {
        QByteArray key; // empty for a line that is not a key (comment, blank, other text)
        QByteArray text;
    };
    struct Section
    {
        QByteArray name;
        std::vector<Line> lines;
        QHash<QByteArray, int> keys; // lower-case key -> index in lines
        int lastKeyLine = -1;
    };

    // Takes the file's save lock, waiting at most LockWaitMs for another update; false when it
    // cannot be had, `why` saying why.
    bool lock(QString &why);
    void unlock();
    void parse(const QByteArray &content);
    const Section *findSection(const QByteArray &name) const;
    const Line *findLine(const QByteArray &section, const QByteArray &key) const;
    Section &sectionFor(const QByteArray &name);
    static QByteArray folded(const QByteArray &name) { return name.toLower(); }

    QString m_path;
    std::vector<QByteArray> m_preamble; // lines before the first section
    std::vector<Section> m_sections;
    QHash<QByteArray, int> m_sectionIndex; // lower-case name -> index in m_sections
    bool m_private = false;
    int m_lockFd = -1;
    QByteArray m_lockPath;
};
