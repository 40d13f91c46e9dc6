// The test certificates, through the openssl command.
#include "testcertificates.h"

#include <QFile>
#include <QProcess>

namespace {

const char *const Names[] = {"good", "othername", "expired", "unknownissuer"};

} // namespace

TestCertificates::TestCertificates(const QString &folder)
    : m_folder(folder)
{
    const QString ec = QStringLiteral("ec");
    const QStringList curve{QStringLiteral("-pkeyopt"),
                            QStringLiteral("ec_paramgen_curve:prime256v1")};
    const auto ca = [&](const QString &name, const QString &subject) {
        return openssl(QStringList{QStringLiteral("req"), QStringLiteral("-x509"),
                                   QStringLiteral("-newkey"), ec} +
                       curve +
                       QStringList{QStringLiteral("-nodes"), QStringLiteral("-days"),
                                   QStringLiteral("2"), QStringLiteral("-subj"), subject,
                                   QStringLiteral("-keyout"), m_folder + "/" + name + ".key",
                                   QStringLiteral("-out"), m_folder + "/" + name + ".pem"});
    };
    if (!ca(QStringLiteral("ca"), QStringLiteral("/CN=SITELARK Test CA")) ||
        !ca(QStringLiteral("stranger"), QStringLiteral("/CN=Stranger CA")) ||
        !openssl(QStringList{QStringLiteral("req"), QStringLiteral("-newkey"), ec} + curve +
                 QStringList{QStringLiteral("-nodes"), QStringLiteral("-subj"),
                             QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-keyout"), key(),
                             QStringLiteral("-out"), m_folder + QStringLiteral("/server.csr")}))
        return;
    struct Signing
    {
        Kind kind;
        const char *names;
        const char *days;
        const char *ca;
    };
    // Modern clients read the names from the subject alternative names only.
    const Signing signings[] = {
        {Good, "IP:127.0.0.1,DNS:localhost", "2", "ca"},
        {OtherName, "DNS:other.invalid", "2", "ca"},
        {Expired, "IP:127.0.0.1,DNS:localhost", "-1", "ca"},
        {UnknownIssuer, "IP:127.0.0.1,DNS:localhost", "2", "stranger"},
    };
    for (const Signing &s : signings) {
        const QString extensions = m_folder + QStringLiteral("/") + Names[s.kind] + ".cnf";
        QFile file(extensions);
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(QByteArray("subjectAltName=") + s.names + "\n") < 0) {
            m_error = QStringLiteral("cannot write ") + extensions;
            return;
        }
        file.close();
        const QString authority = m_folder + QStringLiteral("/") + s.ca;
        if (!openssl({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                      m_folder + QStringLiteral("/server.csr"), QStringLiteral("-CA"),
                      authority + ".pem", QStringLiteral("-CAkey"), authority + ".key",
                      QStringLiteral("-set_serial"), QString::number(s.kind + 2),
                      QStringLiteral("-days"), QString::fromLatin1(s.days),
                      QStringLiteral("-extfile"), extensions, QStringLiteral("-out"),
                      certificate(s.kind)}))
            return;
    }
}

QString TestCertificates::certificate(Kind kind) const
{
    return m_folder + QStringLiteral("/") + Names[kind] + QStringLiteral(".pem");
}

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
