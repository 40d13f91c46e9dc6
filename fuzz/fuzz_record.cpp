// Fuzz target: the publish record. Whatever the file holds, it is either refused or read; what is
// read is written back in its shortest form and read again unchanged, and a run opened on it
// keeps what it had and what it adds.
#include "fuzzsupport.h"

#include "publish/publishrecord.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

namespace {

const Site FuzzSite = Site::of(QStringLiteral("/srv/site"), "http://127.0.0.1:8080/site/");

void checkShortestForm(const RecordFile::Image &image)
{
    const RecordFile::Parsed again = RecordFile::parse(RecordFile::serialize(image));
    if (again.status != RecordFile::Status::Ok || again.image.tornTail ||
        again.image.entries != image.entries || again.image.folders != image.folders ||
        again.image.localFolder != image.localFolder || again.image.urlPrefix != image.urlPrefix)
        std::abort();
}

// A run on the record: it opens (rewriting it when it must), records one more page, and the
// next run finds the old entries and the new one.
void checkRun(const QByteArray &bytes, const RecordFile::Image &image)
{
    const QString path = scratchFile(QStringLiteral("site.record"));
    writeOrAbort(path, bytes);
    const RecordEntry added{3, QByteArray(32, 'f'), {"\"fuzz\"", {}, 3}};
    {
        PublishRecord record(FuzzSite, path);
        if (!record.open(PublishRecord::Mode::Write) || record.entries() != image.entries ||
            !record.recordSent("fuzz/added.html", added))
            std::abort();
    }
    PublishRecord record(FuzzSite, path);
    QHash<QByteArray, RecordEntry> expected = image.entries;
    expected.insert("fuzz/added.html", added);
    if (!record.open(PublishRecord::Mode::Read) || record.entries() != expected)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // The first byte chooses: the input as the whole file, or as what follows this site's header
    // (where most of the format's lines are).
    if (size == 0)
        return 0;
    QByteArray bytes = QByteArray(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    const bool afterHeader = data[0] & 1;
    if (afterHeader)
        bytes.prepend(
            RecordFile::headerLines(QFile::encodeName(FuzzSite.folder), FuzzSite.urlPrefix));
    const RecordFile::Parsed parsed = RecordFile::parse(bytes);
    if (parsed.status != RecordFile::Status::Ok)
        return 0;
    checkShortestForm(parsed.image);
    if (afterHeader)
        checkRun(bytes, parsed.image);
    return 0;
}
