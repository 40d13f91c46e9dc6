// Fuzz target: any bytes as a .netrc file.
#include "credentials/netrcfile.h"

#include "fuzzsupport.h"

#include <cstdint>
#include <cstdlib>

#include <sys/stat.h>

namespace {

QByteArray quoted(const QByteArray &value)
{
    QByteArray text = "\"";
    for (const char c : value) {
        if (c == '"' || c == '\\')
            text += '\\';
        text += c;
    }
    return text + '"';
}

// The entries written back as a file with every value quoted.
QByteArray written(const NetrcFile &file)
{
    QByteArray text;
    for (const NetrcFile::Entry &entry : file.entries()) {
        text += entry.isDefault ? QByteArray("default") : "machine " + quoted(entry.machine);
        text += " login " + quoted(entry.login);
        if (entry.hasPassword)
            text += " password " + quoted(entry.password);
        text += '\n';
    }
    return text;
}

bool same(const NetrcFile &a, const NetrcFile &b)
{
    if (a.entries().size() != b.entries().size())
        return false;
    for (qsizetype i = 0; i < a.entries().size(); ++i) {
        const NetrcFile::Entry &x = a.entries()[i], &y = b.entries()[i];
        if (x.isDefault != y.isDefault || x.machine != y.machine || x.login != y.login ||
            x.hasPassword != y.hasPassword || x.password != y.password)
            return false;
    }
    return true;
}

} // namespace

// Whatever the file, its entries written back with quotes read as the same entries; each
// machine's lookup finds an entry; and the file read from the disk (private) reads as its text
// does.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray text(reinterpret_cast<const char *>(data), qsizetype(size));
    const NetrcFile parsed = NetrcFile::parse(text);
    if (!same(parsed, NetrcFile::parse(written(parsed))))
        std::abort();
    for (const NetrcFile::Entry &entry : parsed.entries())
        if (!entry.isDefault && !parsed.lookup(entry.machine, entry.login))
            std::abort();

    static const QString path = scratchFile(QStringLiteral("netrc"));
    writeOrAbort(path, text);
    ::chmod(QFile::encodeName(path).constData(), 0600);
    const NetrcFile read = NetrcFile::read(path);
    if (!read.error().isEmpty() || !same(parsed, read))
        std::abort();
    return 0;
}
