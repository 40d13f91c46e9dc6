// The test certificates, through the openssl command.
#include "testcertificates.h"

#include <QFile>
#include <QProcess>

namespace {

// Runs the openssl command to fill a folder with two self-signed CAs, one server key and one
// signed certificate for each row of a table. The constructor does it all in a fixed order: the
// CAs and the key come first, since every row's request needs the key and its signature needs a
// CA. The first failure leaves its text in m_error and ends the constructor, so earlier files stay
// and later ones are never made. File names come from this array, indexed by the kind, so its
// order must be the enum's.
const char *const Names[] = {"good",          "othername", "expired",
                             "unknownissuer", "cnonly",    "proxiedcnonly"};

struct Signing
{
    // Serves as the index into Names and, with 2 added, as the certificate's serial number.
    TestCertificates::Kind kind;
    const char *subject;    // of the certificate's request
    const char *extensions; // the extension file's lines
    const char *days;
    // Base name of the signing CA's .key and .pem files, so it must be one of the two the
    // constructor makes before the loop.
    const char *ca;
};

// Modern clients read the names from the subject alternative names only; the common-name-only
// ones are as old certificates were: a v3 certificate whose one name is its subject's.
const Signing Signings[] = {
    {TestCertificates::Good, "/CN=127.0.0.1", "subjectAltName=IP:127.0.0.1,DNS:localhost", "2",
     "ca"},
    {TestCertificates::OtherName, "/CN=127.0.0.1", "subjectAltName=DNS:other.invalid", "2", "ca"},
    {TestCertificates::Expired, "/CN=127.0.0.1", "subjectAltName=IP:127.0.0.1,DNS:localhost", "-1",
     "ca"},
    {TestCertificates::UnknownIssuer, "/CN=127.0.0.1", "subjectAltName=IP:127.0.0.1,DNS:localhost",
     "2", "stranger"},
    {TestCertificates::CommonNameOnly, "/CN=localhost", "basicConstraints=CA:FALSE", "2", "ca"},
    {TestCertificates::ProxiedCommonNameOnly, "/CN=cn.b.test", "basicConstraints=CA:FALSE", "2",
     "ca"},
};

} // namespace

TestCertificates::TestCertificates(const QString &folder)
    : m_folder(folder)
{
    const QString ec = QStringLiteral("ec");
    const QStringList curve{QStringLiteral("-pkeyopt"),
                            QStringLiteral("ec_paramgen_curve:prime256v1")};
    // Makes name.key and name.pem in one call. -nodes leaves the key unencrypted, so openssl asks
    // for no passphrase, neither here nor when the CA signs.
    const auto ca = [&](const QString &name, const QString &subject) {
        return openssl(QStringList{QStringLiteral("req"), QStringLiteral("-x509"),
                                   QStringLiteral("-newkey"), ec} +
                       curve +
                       QStringList{QStringLiteral("-nodes"), QStringLiteral("-days"),
                                   QStringLiteral("2"), QStringLiteral("-subj"), subject,
                                   QStringLiteral("-keyout"), m_folder + "/" + name + ".key",
                                   QStringLiteral("-out"), m_folder + "/" + name + ".pem"});
    };
    // The chain stops at the first command that fails, so m_error keeps that command's output and
    // no later one overwrites it.
    if (!ca(QStringLiteral("ca"), QStringLiteral("/CN=SITELARK Test CA")) ||
        !ca(QStringLiteral("stranger"), QStringLiteral("/CN=Stranger CA")) ||
        !openssl(QStringList{QStringLiteral("genpkey"), QStringLiteral("-algorithm"), ec} + curve +
                 QStringList{QStringLiteral("-out"), key()}))
        return;
    for (const Signing &s : Signings) {
        const QString base = m_folder + QStringLiteral("/") + Names[s.kind];
        QFile file(base + ".cnf");
        if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(s.extensions) + "\n") < 0) {
            m_error = QStringLiteral("cannot write ") + file.fileName();
            return;
        }
        // Closing writes out the buffered line, which openssl, a process of its own, reads next
        // through -extfile.
        file.close();
        const QString authority = m_folder + QStringLiteral("/") + s.ca;
        // Serials run from 2 for Good (kind 0) to 7 for ProxiedCommonNameOnly (kind 5), so no two
        // certificates of one CA share a number.
        if (!request(QString::fromLatin1(s.subject), base + ".csr") ||
            !openssl({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                      base + ".csr", QStringLiteral("-CA"), authority + ".pem",
                      QStringLiteral("-CAkey"), authority + ".key", QStringLiteral("-set_serial"),
                      QString::number(s.kind + 2), QStringLiteral("-days"),
                      QString::fromLatin1(s.days), QStringLiteral("-extfile"), base + ".cnf",
                      QStringLiteral("-out"), certificate(s.kind)}))
            return;
    }
}

QString TestCertificates::certificate(Kind kind) const
{
    return m_folder + QStringLiteral("/") + Names[kind] + QStringLiteral(".pem");
}

// Points into the table's own literal, so the result stays valid for the whole run:
// "/CN=localhost" gives "localhost". Every subject must therefore begin with exactly "/CN=". A
// kind without a row, such as KindCount, gives an empty text.
const char *TestCertificates::commonName(Kind kind)
{
    for (const Signing &s : Signings)
        if (s.kind == kind)
            return s.subject + 4; // after "/CN="
    return "";
}

bool TestCertificates::request(const QString &subject, const QString &csr)
{
    return openssl({QStringLiteral("req"), QStringLiteral("-new"), QStringLiteral("-key"), key(),
                    QStringLiteral("-subj"), subject, QStringLiteral("-out"), csr});
}

// Waits up to 30 seconds and takes only a normal exit with code 0 as success. A program that
// cannot be started also makes waitForFinished return false. The channels are merged so that
// m_error carries what openssl wrote to its error output, after the arguments it was given.
bool TestCertificates::openssl(const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("openssl"), arguments);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        m_error = QStringLiteral("openssl ") + arguments.join(' ') + QStringLiteral(": ") +
                  QString::fromLocal8Bit(process.readAll());
        return false;
    }
    return true;
}
