// A publishing run reduced to its record: records page-N.html for N = 0, 1, ... until killed,
// printing each N once its success is on the disk.
//   recordwriter RECORD-FILE SITE-FOLDER URL-PREFIX [FIRST]
#include "publish/publishrecord.h"

#include <QByteArray>
#include <QCryptographicHash>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    if (argc < 4)
        return 2;
    PublishRecord record(Site::of(QString::fromLocal8Bit(argv[2]), argv[3]),
                         QString::fromLocal8Bit(argv[1]));
    if (!record.open(PublishRecord::Mode::Write)) {
        std::fprintf(stderr, "%s\n", qPrintable(record.error()));
        return 1;
    }
    for (long n = argc > 4 ? std::atol(argv[4]) : 0;; ++n) {
        const QByteArray number = QByteArray::number(qlonglong(n));
        const RecordEntry entry{n,
                                QCryptographicHash::hash(number, QCryptographicHash::Sha256),
                                {"\"" + number + "\"", {}, n}};
        if (!record.recordSent("page-" + number + ".html", entry))
            return 1;
        std::printf("%ld\n", n);
        std::fflush(stdout);
    }
}
