// S3TransferCommand: the local file hashed, then one signed GET or PUT.
#include "s3transfercommand.h"

#include "publish/filehasher.h"
#include "publish/hashingreader.h"

#include "s3/s3url.h"

#include "web/myweb.h"

#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Moves one object between a local file and a bucket. start() parses the URL and has S3Access
// resolve it, transfer() checks the names and starts the exchange, and replied() turns the store's
// answer into the closing line. These steps run from callbacks, so the direction, the local name
// and the target are kept in members between them. Failures on the way and the final outcome all
// go to end().
QString reasonOf(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

S3TransferCommand::S3TransferCommand(Keyring *keyring, ConnectionSettings connection,
                                     ProgressLine &output, QObject *parent)
    : QObject(parent)
    , m_connection(std::move(connection))
    , m_access(keyring, QProcessEnvironment::systemEnvironment())
    , m_output(output)
{
    connect(&m_access, &S3Access::notice, this,
            [this](const QString &line) { m_output.print(line); });
}

S3TransferCommand::~S3TransferCommand() = default;

void S3TransferCommand::start(Direction direction, const QByteArray &url, const QByteArray &local,
                              const QString &endpoint, const QString &region,
                              const QString &iniPath)
{
    m_direction = direction;
    // The decoded name serves Qt's calls and the messages; the raw bytes are passed along
    // separately for open().
    m_local = QFile::decodeName(local);
    QString problem;
    const std::optional<S3Url> name = S3Url::parse(QString::fromLocal8Bit(url), &problem);
    if (!name)
        return end(1, problem);
    m_access.resolve(
        *name, endpoint, region, iniPath,
        [this, local = QByteArray(local)](std::optional<S3Target> target, const QString &why) {
            if (!target)
                return end(1, why);
            // Stored before transfer(), which dereferences it at once.
            m_target = std::move(target);
            transfer(local);
        });
}

void S3TransferCommand::transfer(const QByteArray &local)
{
    m_exchange = std::make_unique<S3Exchange>(m_connection, 65000, *m_target);
    connect(m_exchange.get(), &S3Exchange::replied, this, &S3TransferCommand::replied);
    connect(m_exchange.get(), &S3Exchange::slowedDown, this, [this](int ms) {
        m_output.print(QStringLiteral("The store asks to slow down: sent again in %1 ms").arg(ms));
    });
    const Direction direction = m_direction;
    const QByteArray &key = m_target->prefix;
    // Holds for both directions: "photos/a.jpg" passes, while "photos/" and an empty key end here
    // with status 1.
    if (key.isEmpty() || key.endsWith('/'))
        return end(1,
                   QStringLiteral("The URL names no object (it ends in \"/\"): nothing was sent"));
    if (direction == Direction::Get) {
        // The component keeps a local name of 255 bytes at most: a longer one is refused, never
        // cut.
        if (local.size() > 255)
            return end(1, QStringLiteral("The local name is longer than 255 bytes"));
        m_exchange->download(m_target->bucket.getObject(key), m_local);
        return;
    }
    const int fd = ::open(local.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    // A directory opens for reading without an error, so the descriptor alone does not prove there
    // is a file to send. That case has no errno of its own, hence the separate wording below.
    if (fd < 0 || !QFileInfo(m_local).isFile()) {
        if (fd >= 0)
            ::close(fd);
        return end(1, QStringLiteral("File %1 cannot be sent: %2")
                          .arg(m_local, fd < 0 ? reasonOf(errno) : QStringLiteral("not a file")));
    }
    FileHasher hasher;
    // Has to be set before hash(). Both digests are needed before anything is sent, because
    // putObject() takes them to build the request; the file is therefore read once here and again
    // while sending.
    hasher.setMd5(true);
    const FileHasher::Result hashed = hasher.hash(fd);
    ::close(fd);
    if (hashed.error != 0)
        return end(
            1, QStringLiteral("File %1 cannot be read: %2").arg(m_local, reasonOf(hashed.error)));
    const S3Request put =
        m_target->bucket.putObject(key, hashed.sha256, hashed.md5, TMyWeb::contentTypeOf(m_local));
    // The exchange gets a function rather than an open file: each call opens the path anew and
    // reads from the first byte, so a request sent again carries the whole body. The path is
    // captured as a copy because the call can come after transfer() has returned. A null reader
    // comes with its reason in `failure`.
    m_exchange->send(
        put,
        [path = QByteArray(local)](QString &failure) -> std::unique_ptr<QIODevice> {
            auto reader = std::make_unique<HashingReader>(std::make_shared<SentBytes>());
            int error = 0;
            if (reader->openFile(path, error))
                return reader;
            failure = QStringLiteral("the local file cannot be opened: %1").arg(reasonOf(error));
            return nullptr;
        },
        m_local);
}

void S3TransferCommand::abort()
{
    if (m_ended)
        return;
    // Before the exchange exists nothing else would report an ending, so the command ends itself.
    if (m_exchange)
        m_exchange->abort();
    else
        end(1, QStringLiteral("aborted"));
}

void S3TransferCommand::replied(const S3Reply &reply)
{
    // Rebuilt from the target, so the closing line names the bucket and key actually used.
    const QString url = S3Url{m_target->bucket.name(), m_target->prefix}.toString();
    if (!reply.success())
        return end(1, QStringLiteral("Failed: %1").arg(reply.text()));
    if (m_direction == Direction::Get)
        end(0, QStringLiteral("Received %1 into %2: %3").arg(url, m_local, reply.answer.text()));
    else
        end(0, QStringLiteral("Sent %1 to %2: %3").arg(m_local, url, reply.answer.text()));
}

void S3TransferCommand::end(int status, const QString &line)
{
    // Only the first outcome is printed and reported; a reply arriving after an ending adds no
    // second line. `finished` follows from the event loop, after the caller has returned.
    if (m_ended)
        return;
    m_ended = true;
    m_output.print(line);
    QTimer::singleShot(0, this, [this, status] { emit finished(status); });
}
