// Real peers for the tests: nginx, tinyproxy, lighttpd, Apache, aiosmtpd and Ceph's RADOS Gateway
// on free loopback ports.
#include "peers.h"

#include "loopback.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>

#include <csignal>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace {

// A free port is free only when it is picked: another test, or a connection's own end, may take
// it before the peer binds it, and the peer then exits. Such a start is tried again on new ports.
constexpr int StartAttempts = 5;

// Whether the peer still runs; reaps it once it has exited.
bool alive(qint64 pid)
{
    // With WNOHANG, waitpid gives 0 while the child runs, its pid when it has just been reaped,
    // and -1 on later calls, so only 0 means alive. It works for our own children only. A pid of 0
    // or less is kept out because waitpid would take it for a whole group of children.
    int status = 0;
    return pid > 0 && ::waitpid(pid_t(pid), &status, WNOHANG) == 0;
}

// Spawned without QProcess, so that no pipe or exit watch of theirs joins the caller's message
// loop beside the sockets that a test or a bench measures; reaped when stopped.
qint64 startPeer(const QString &program, const QStringList &arguments)
{
    // words owns the bytes that argv points into, so it must not change once argv is built. Both
    // are made before fork(), because the child of a process with several threads may find the
    // allocator's lock held for good.
    std::vector<QByteArray> words{QFile::encodeName(program)};
    for (const QString &argument : arguments)
        words.push_back(argument.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &word : words)
        argv.push_back(word.data());
    // execvp finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    // Taken before fork(), so that the child has a value to compare its parent with.
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // A test that dies (a sanitizer's abort, a kill) must not leave its peer behind: the
        // peer would keep the test runner's output pipe open and the runner would wait for good.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent died before prctl took effect, no signal will come; the child then already
        // has another parent and leaves by itself.
        if (::getppid() != parent)
            ::_exit(127);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    // A failed fork becomes 0, which alive() and stop() treat as no process at all.
    return pid > 0 ? pid : 0;
}

// Polls every 20 ms for at most 10 s. A peer that exits, as one does when its port was taken, ends
// the wait at once, so the caller can go on to its next attempt.
bool waitForPort(qint64 pid, std::uint16_t port)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 10000) {
        if (!alive(pid))
            return false;
        // Asks about this very pid, so each peer has to be started in the foreground: one that put
        // itself into the background would listen under another pid.
        if (listensOn(pid, port))
            return true;
        QThread::msleep(20);
    }
    return false;
}

// Creates the missing folders above the file and replaces old content, so a repeated start can
// write its configuration again.
bool writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(content) == content.size();
}

// Asks with SIGTERM, waits up to 5 s, then does the same with SIGKILL. The polling through alive()
// also reaps the child, so no zombie stays behind. With pid 0 it returns at once, which lets the
// start loops call it when an attempt gave no process.
void stop(qint64 pid)
{
    for (const int signal : {SIGTERM, SIGKILL}) {
        if (!alive(pid))
            return;
        ::kill(pid_t(pid), signal);
        QElapsedTimer clock;
        clock.start();
        while (alive(pid) && clock.elapsed() < 5000)
            QThread::msleep(10);
    }
}

// The mail server: aiosmtpd's own command line with a handler class of ours.
const char SmtpHandler[] = R"(import email, email.policy, json, os, sys

from aiosmtpd.main import main


class Saver:
    def __init__(self, folder):
        self.folder = None if folder == "-" else folder
        self.count = 0

    @classmethod
    def from_cli(cls, parser, *args):
        return cls(args[0])

    async def handle_MAIL(self, server, session, envelope, address, options):
        if address.startswith("refused"):
            return "550 5.1.0 Sender refused"
        envelope.mail_from = address
        envelope.mail_options.extend(options)
        return "250 OK"

    async def handle_RCPT(self, server, session, envelope, address, options):
        if address.startswith("refused"):
            return "550 5.1.1 Recipient refused"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        if self.folder:
            raw = envelope.original_content
            message = email.message_from_bytes(raw, policy=email.policy.default)
            record = {"mail_from": envelope.mail_from, "rcpt_tos": envelope.rcpt_tos,
                      "raw": raw.decode("latin-1"),
                      "headers": [[k, str(v)] for k, v in message.items()],
                      "body": message.get_content().replace("\r\n", "\n")}
            self.count += 1
            name = os.path.join(self.folder, "%06d" % self.count)
            with open(name + ".tmp", "w") as out:
                json.dump(record, out)
            os.rename(name + ".tmp", name + ".json")
        return "250 2.0.0 Message accepted for delivery"


if __name__ == "__main__":
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    main(["-n", "-l", sys.argv[1], "-c", "smtppeer.Saver", sys.argv[2]])
)";

} // namespace

// Header names compare without regard to case, and a header that occurs twice gives two values in
// their order in the message; a missing one gives an empty list.
QStringList SmtpPeer::Message::header(const QString &name) const
{
    QStringList values;
    for (const auto &[key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            values.push_back(value);
    return values;
}

// Without keepMessages the handler gets "-" in place of a folder: it still accepts mail but writes
// nothing, so takeMessages() finds no files.
SmtpPeer::SmtpPeer(bool keepMessages)
    : m_dir(QDir::tempPath() + QStringLiteral("/sitelark-smtp-XXXXXX"))
{
    // The name must stay smtppeer.py, since the script passes its handler to aiosmtpd as
    // smtppeer.Saver and puts its own folder on the import path so that this name is found.
    const QString script = m_dir.filePath(QStringLiteral("smtppeer.py"));
    const QString folder = m_dir.filePath(QStringLiteral("messages"));
    QDir().mkpath(folder);
    if (!m_dir.isValid() || !writeFile(script, SmtpHandler)) {
        m_error = QStringLiteral("cannot write the mail server's handler");
        return;
    }
    // Each round ends the process of the round before and takes a new port, because the usual
    // reason for a failed start is that the old port was taken.
    for (int attempt = 0; attempt < StartAttempts && !m_ok; ++attempt) {
        stop(m_pid);
        m_port = freeLoopbackPort();
        // Debian's interpreter: the one first on PATH may not see Debian's aiosmtpd.
        m_pid = startPeer(QStringLiteral("/usr/bin/python3"),
                          {script, QStringLiteral("127.0.0.1:%1").arg(m_port),
                           keepMessages ? folder : QStringLiteral("-")});
        m_ok = waitForPort(m_pid, m_port);
    }
    if (!m_ok)
        m_error = QStringLiteral("aiosmtpd did not start");
}

SmtpPeer::~SmtpPeer()
{
    stop(m_pid);
}

// Must stay equal to what handle_DATA returns in SmtpHandler above.
QString SmtpPeer::acceptedReply()
{
    return QStringLiteral("250 2.0.0 Message accepted for delivery");
}

// Hands over the messages stored so far and removes their files, so the next call gives only newer
// ones. The handler writes to a .tmp file and renames it when complete, so a .json file is never
// half written. Its names are padded with zeros, which makes the order by name the order of
// arrival: 000002 comes before 000010.
QList<SmtpPeer::Message> SmtpPeer::takeMessages()
{
    QList<Message> messages;
    QDir folder(m_dir.filePath(QStringLiteral("messages")));
    for (const QString &name :
         folder.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name)) {
        QFile file(folder.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QJsonObject record = QJsonDocument::fromJson(file.readAll()).object();
        file.remove();
        Message message;
        message.mailFrom = record.value(QLatin1String("mail_from")).toString();
        for (const QJsonValue &to : record.value(QLatin1String("rcpt_tos")).toArray())
            message.rcptTos.push_back(to.toString());
        // The handler decoded the raw message as Latin-1, one character for each byte, so this
        // conversion restores the exact bytes: E9 became U+00E9 and becomes E9 again.
        message.raw = record.value(QLatin1String("raw")).toString().toLatin1();
        // Headers travel as a list of pairs and not as a JSON object, which would lose repeated
        // names and their order.
        for (const QJsonValue &pair : record.value(QLatin1String("headers")).toArray())
            message.headers.push_back({pair[0].toString(), pair[1].toString()});
        message.body = record.value(QLatin1String("body")).toString();
        messages.push_back(message);
    }
    return messages;
}

Peers::Peers(bool tls)
    : m_dir(QDir::tempPath() + QStringLiteral("/sitelark-peers-XXXXXX"))
{
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return;
    }
    // Made once, before the attempts, because each nginx configuration only refers to these files
    // by path.
    if (tls) {
        QDir().mkpath(m_dir.filePath(QStringLiteral("tls")));
        m_certificates = std::make_unique<TestCertificates>(m_dir.filePath(QStringLiteral("tls")));
        if (!m_certificates->ok()) {
            m_error = m_certificates->error();
            return;
        }
    }
    // Both servers are started afresh in each round: if tinyproxy fails, nginx is stopped too and
    // gets new ports. tinyproxy is not tried until nginx listens.
    for (int attempt = 0; attempt < StartAttempts && !m_ok; ++attempt) {
        stop(m_proxy);
        stop(m_nginx);
        m_ok = startNginx() && startTinyproxy();
    }
}

Peers::~Peers()
{
    stop(m_proxy);
    stop(m_nginx);
}

QString Peers::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1/").arg(m_webPort);
}

// Gives a usable address only after a start with tls, because secureServers() fills the port table
// only when there are certificates.
QString Peers::secureUrl(TestCertificates::Kind kind) const
{
    return QStringLiteral("https://127.0.0.1:%1/").arg(m_securePorts[kind]);
}

// Writes one TLS server for each kind of certificate, each on its own port, so that a test chooses
// the certificate by the port in secureUrl(). Without certificates the result is empty and the
// configuration has no TLS servers.
QByteArray Peers::secureServers()
{
    QByteArray servers;
    if (!m_certificates)
        return servers;
    // create_full_put_path lets a PUT create the folders it needs, and a client_max_body_size of 0
    // turns off nginx's limit on the size of uploads.
    const QByteArray dav = "dav_methods PUT DELETE MKCOL COPY MOVE; create_full_put_path on; "
                           "dav_access user:rw group:r all:r; client_max_body_size 0;";
    for (int kind = 0; kind < TestCertificates::KindCount; ++kind) {
        // Kept in the member as well as in the text, since startNginx() waits for these ports and
        // secureUrl() hands them out.
        m_securePorts[kind] = freeLoopbackPort();
        servers += "  server {\n    listen 127.0.0.1:" + QByteArray::number(m_securePorts[kind]) +
                   " ssl;\n    ssl_certificate " +
                   QFile::encodeName(m_certificates->certificate(TestCertificates::Kind(kind))) +
                   ";\n    ssl_certificate_key " + QFile::encodeName(m_certificates->key()) +
                   ";\n    access_log logs/secure.log withhost;\n    root html;\n"
                   "    location / { " +
                   dav + " }\n";
        // The password-protected area exists only on the server with the good certificate.
        if (kind == TestCertificates::Good)
            servers += "    location /private/ { " + dav +
                       " auth_basic \"Upload area\"; auth_basic_user_file htpasswd; }\n";
        servers += "  }\n";
    }
    return servers;
}

// Two name-based servers share one port, and nginx chooses between them by the Host header. A
// request for site.test lands in named/site.test; one for a name that neither server has goes to
// default.test, the default_server. Each has its own folder, so a test can see from the files
// which server took an upload.
QByteArray Peers::namedServers()
{
    m_namedPort = freeLoopbackPort();
    QByteArray servers;
    for (const char *site : {"default.test", "site.test"}) {
        QDir().mkpath(namedRoot(QString::fromLatin1(site)));
        const bool fallback = QByteArray(site) == "default.test";
        servers += "  server {\n    listen 127.0.0.1:" + QByteArray::number(m_namedPort) +
                   (fallback ? " default_server" : "") + ";\n    server_name " + site +
                   ";\n    access_log logs/named.log withhost;\n    root named/" + site +
                   ";\n    location / { dav_methods PUT; create_full_put_path on; "
                   "client_max_body_size 0; }\n  }\n";
    }
    return servers;
}

// Has to match the "root named/SITE" lines of namedServers(), which nginx resolves against its
// prefix, the nginx folder.
QString Peers::namedRoot(const QString &site) const
{
    return m_dir.filePath(QStringLiteral("nginx/named/") + site);
}

QString Peers::documentRoot() const
{
    return m_dir.filePath(QStringLiteral("nginx/html"));
}

QString Peers::proxyLog() const
{
    return m_dir.filePath(QStringLiteral("tinyproxy/tinyproxy.log"));
}

QString Peers::secureAccessLog() const
{
    return m_dir.filePath(QStringLiteral("nginx/logs/secure.log"));
}

QString Peers::nginxAccessLog() const
{
    return m_dir.filePath(QStringLiteral("nginx/logs/access.log"));
}

// Not just a text builder: it also picks new web, TLS and named ports and stores them in the
// members. It must therefore run once for each start, before nginx is launched and before anything
// waits for those ports.
QByteArray Peers::nginxConfiguration()
{
    m_webPort = freeLoopbackPort();
    const QByteArray dav = "dav_methods PUT DELETE MKCOL COPY MOVE; create_full_put_path on; "
                           "dav_access user:rw group:r all:r; client_max_body_size 0;";
    const QByteArray guarded = " auth_basic \"Upload area\"; auth_basic_user_file htpasswd;";
    QByteArray conf;
    if (::geteuid() == 0)
        conf += "user root;\n"; // workers as nobody could not rename uploads into place
    // "daemon off" keeps the master in the process that startPeer() forked, where waitForPort()
    // looks for the listening sockets. Relative paths resolve against the -p prefix, so logs,
    // uploads in progress and documents all stay in the temporary folder. After an early refusal
    // nginx goes on reading the client's data for a while: briefly in most places, but up to 120 s
    // under /held/. /nomove/ leaves COPY and MOVE out of its methods, so an upload there works
    // while a rename is refused.
    conf +=
        "daemon off;\nworker_processes 1;\npid logs/nginx.pid;\nerror_log logs/error.log;\n"
        "events { worker_connections 64; }\n"
        "http {\n"
        "  access_log logs/access.log;\n  lingering_timeout 200ms;\n"
        "  log_format withhost '$request|$http_host';\n"
        "  client_body_temp_path temp/client; proxy_temp_path temp/proxy;\n"
        "  fastcgi_temp_path temp/fastcgi; uwsgi_temp_path temp/uwsgi; scgi_temp_path temp/scgi;\n"
        "  server {\n"
        "    listen 127.0.0.1:" +
        QByteArray::number(m_webPort) + ";\n    root html;\n    location / { " + dav +
        " }\n    location /private/ { " + dav + guarded + " }\n    location /held/ { " + dav +
        guarded + " lingering_time 120s; lingering_timeout 120s; }\n" +
        "    location /forbidden/ { deny all; }\n"
        "    location /nomove/ { dav_methods PUT DELETE MKCOL; create_full_put_path on; "
        "dav_access user:rw group:r all:r; }\n  }\n" +
        secureServers() + namedServers() + "}\n";
    return conf;
}

bool Peers::startNginx()
{
    const QString prefix = m_dir.filePath(QStringLiteral("nginx"));
    // nginx creates the last level of its temp paths itself but not the folder above them, and it
    // needs logs to exist before it can open its log files.
    for (const char *sub : {"conf", "logs", "html", "temp"})
        QDir().mkpath(prefix + QLatin1Char('/') + QLatin1String(sub));
    const QByteArray conf = nginxConfiguration();
    if (!writeFile(prefix + QStringLiteral("/conf/nginx.conf"), conf)) {
        m_error = QStringLiteral("cannot write the nginx configuration");
        return false;
    }
    // Writes the user file that the guarded locations name. -b takes the password from the command
    // line, so no prompt waits for input, and -c starts the file anew, so a second attempt does
    // not add to it.
    QProcess htpasswd;
    htpasswd.start(QStringLiteral("htpasswd"),
                   {QStringLiteral("-bc"), prefix + QStringLiteral("/conf/htpasswd"),
                    QStringLiteral("alice"), QStringLiteral("s3cret")});
    if (!htpasswd.waitForFinished(10000) || htpasswd.exitCode() != 0) {
        m_error = QStringLiteral("htpasswd failed");
        return false;
    }
    // -e sets the error log for the time before the configuration is read; otherwise nginx would
    // first try its built-in path, which an ordinary user may not be able to write.
    m_nginx =
        startPeer(QStringLiteral("nginx"), {QStringLiteral("-p"), prefix, QStringLiteral("-e"),
                                            QStringLiteral("logs/error.log"), QStringLiteral("-c"),
                                            QStringLiteral("conf/nginx.conf")});
    // The first wait covers the start itself. The ports after it are checked too, because a test
    // may use any of them as soon as the constructor returns.
    if (!waitForPort(m_nginx, m_webPort) || !waitForPort(m_nginx, m_namedPort)) {
        m_error = QStringLiteral("nginx did not start");
        return false;
    }
    // Does nothing without TLS, when the ports in this table were never assigned.
    for (const std::uint16_t port : m_securePorts) {
        if (m_certificates && !waitForPort(m_nginx, port)) {
            m_error = QStringLiteral("nginx does not listen on its TLS ports");
            return false;
        }
    }
    return true;
}

bool Peers::startTinyproxy()
{
    const QString folder = m_dir.filePath(QStringLiteral("tinyproxy"));
    QDir().mkpath(folder);
    m_proxyPort = freeLoopbackPort();
    QByteArray conf = "Port " + QByteArray::number(m_proxyPort) +
                      "\nListen 127.0.0.1\nAllow 127.0.0.1\nTimeout 60\nMaxClients 20\n"
                      "LogLevel Info\n"
                      "PidFile \"" +
                      folder.toUtf8() +
                      "/tinyproxy.pid\"\n"
                      "LogFile \"" +
                      folder.toUtf8() +
                      "/tinyproxy.log\"\n"
                      "DefaultErrorFile \"/usr/share/tinyproxy/default.html\"\n";
    // Names root so that the proxy keeps access to the temporary folder, which was created for its
    // owner only.
    if (::geteuid() == 0)
        conf += "User root\nGroup root\n";
    const QString path = folder + QStringLiteral("/tinyproxy.conf");
    if (!writeFile(path, conf)) {
        m_error = QStringLiteral("cannot write the tinyproxy configuration");
        return false;
    }
    // -d keeps tinyproxy in the foreground, under the pid that is watched and later stopped.
    m_proxy =
        startPeer(QStringLiteral("tinyproxy"), {QStringLiteral("-d"), QStringLiteral("-c"), path});
    if (!waitForPort(m_proxy, m_proxyPort)) {
        m_error = QStringLiteral("tinyproxy did not start");
        return false;
    }
    return true;
}

namespace {

// The user Apache drops to when started as root; its uid and gid, or nullopt when not root.
std::optional<std::pair<uid_t, gid_t>> davServerUser(DavPeer::Kind kind)
{
    // Lighttpd's configuration names no user to change to, so its files can stay with whoever runs
    // the test.
    if (::geteuid() != 0 || kind != DavPeer::Kind::Apache)
        return std::nullopt;
    // An unknown user gives nullopt as well. The ownership of the folders and the User lines in
    // Apache's configuration both follow this one answer, so they agree.
    const passwd *user = ::getpwnam("www-data");
    if (!user)
        return std::nullopt;
    // Copies the two numbers out, since a later getpwnam may overwrite the record it returned.
    return std::pair{user->pw_uid, user->pw_gid};
}

// The Digest area's one user, as htdigest writes it: user:realm:MD5(user:realm:password).
QByteArray htdigestLine()
{
    // prefix ends in a colon, so it serves both as the start of the line and as the start of the
    // hashed text. The realm is part of the hash: if it differed from the one the servers
    // announce, no login with this file would succeed.
    const QByteArray prefix = "alice:" + QByteArray(DavPeer::DigestRealm) + ':';
    return prefix + QCryptographicHash::hash(prefix + "s3cret", QCryptographicHash::Md5).toHex() +
           '\n';
}

// Builds one entry of lighttpd's auth.require list, with the comma that separates it from the
// next. algorithm may offer several, joined by a bar as in MD5|SHA-256.
QByteArray lighttpdDigest(const char *path, const char *algorithm)
{
    return "  \"" + QByteArray(path) + "\" => ( \"method\" => \"digest\", \"algorithm\" => \"" +
           algorithm + "\", \"realm\" => \"" + DavPeer::DigestRealm +
           "\", \"require\" => \"valid-user\" ),\n";
}

// extra goes in unchanged between the other directives, so it has to consist of whole lines, each
// with its own line end.
QByteArray apacheDigest(const QByteArray &dir, const char *path, const char *extra)
{
    return "<Location " + QByteArray(path) + ">\n  AuthType Digest\n  AuthName \"" +
           DavPeer::DigestRealm + "\"\n  AuthDigestProvider file\n  AuthUserFile \"" + dir +
           "/conf/htdigest\"\n" + extra + "  Require valid-user\n</Location>\n";
}

} // namespace

// The folders are prepared once, and after that each attempt only writes a configuration with a
// new port. prepareFolders() asks for m_kind through davServerUser(), so the kind has to be set
// before it runs.
DavPeer::DavPeer(Kind kind)
    : m_kind(kind)
    , m_dir(QDir::tempPath() + QStringLiteral("/sitelark-dav-XXXXXX"))
{
    if (!m_dir.isValid() || !prepareFolders()) {
        m_error = QStringLiteral("cannot prepare the server's folders");
        return;
    }
    for (int attempt = 0; attempt < StartAttempts && !m_ok; ++attempt) {
        stop(m_pid);
        m_ok = kind == Kind::Lighttpd ? startLighttpd() : startApache();
    }
}

DavPeer::~DavPeer()
{
    stop(m_pid);
}

QString DavPeer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1/").arg(m_port);
}

QString DavPeer::documentRoot() const
{
    return m_dir.filePath(QStringLiteral("root"));
}

// Sends requests of its own before it reads the log, so the server must be running for a complete
// answer. Each call uses a new mark number, so that lines left by an earlier call are not taken
// for this one's.
QString DavPeer::accessLog() const
{
    // The servers write a request's line after its answer, lighttpd once its buffer is full or
    // every few seconds: requests for a mark, once logged, show that every request before them
    // is, and long ones fill lighttpd's buffer at once.
    const QByteArray mark = "/sitelark-log-mark-" + QByteArray::number(++m_marks);
    // Three requests with 3000 filler bytes each put more than 9000 bytes into the log.
    for (int i = 0; i < 3; ++i) {
        const int fd = connectToLoopback(m_port);
        // With the server gone there is nothing to flush; the log is then read as it stands, after
        // the full wait for the mark.
        if (fd < 0)
            break;
        // HTTP/1.0 without keep-alive makes the server close the connection after its answer,
        // which is what ends the reading loop below.
        const QByteArray request =
            "GET " + mark + "?" + QByteArray(3000, 'x') + " HTTP/1.0\r\n\r\n";
        if (::send(fd, request.constData(), std::size_t(request.size()), MSG_NOSIGNAL) > 0) {
            char buffer[4096];
            while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
            }
        }
        ::close(fd);
    }
    QFile file(m_dir.filePath(QStringLiteral("logs/access.log")));
    QElapsedTimer clock;
    clock.start();
    QByteArray log;
    // Reads the whole file again in each round until the mark shows up. The question mark ends the
    // number, so mark 1 is not found in a line for mark 10. After 5 s whatever has been logged is
    // used.
    do {
        if (file.open(QIODevice::ReadOnly))
            log = file.readAll();
        file.close();
        if (log.contains(mark + '?'))
            break;
        QThread::msleep(20);
    } while (clock.elapsed() < 5000);
    QStringList lines;
    // Lines for the marks, from this call and earlier ones, are left out, so a caller sees only
    // the requests of the test.
    for (const QByteArray &line : log.split('\n')) {
        if (line.isEmpty() || line.contains("/sitelark-log-mark-"))
            continue;
        // "REQUEST STATUS |IF-MATCH", the condition "-" when the request had none.
        const qsizetype bar = line.lastIndexOf(" |");
        // Both servers write a quote in a logged header as \".
        const QByteArray condition =
            bar < 0 ? QByteArray("-") : line.mid(bar + 2).replace("\\\"", "\"");
        // A logged "PUT /a HTTP/1.1 204 |\"v1\"" comes out as: PUT /a HTTP/1.1 204 If-Match: "v1".
        // When the condition is "-" only the part before the bar remains, and a line without a bar
        // is passed on whole.
        lines.push_back(
            QString::fromUtf8(bar < 0 ? line : line.left(bar)) +
            (condition == "-" ? QString() : " If-Match: " + QString::fromUtf8(condition)));
    }
    return lines.join(QLatin1Char('\n'));
}

// Puts a file into the document root directly, past the server. The relative path may name folders
// that do not exist yet; writeFile() creates them.
bool DavPeer::plantFile(const QString &relativePath, const QByteArray &content) const
{
    const QString path = documentRoot() + QLatin1Char('/') + relativePath;
    if (!writeFile(path, content))
        return false;
    if (const auto user = davServerUser(m_kind)) {
        // Gives the file and each folder between it and the document root to Apache's user, or the
        // server could not change them later. For a/b.txt that is a/b.txt, then a; the walk stops
        // at the root, which prepareFolders() has already handed over.
        for (QString at = path; at.startsWith(documentRoot()) && at != documentRoot();
             at = QFileInfo(at).absolutePath())
            if (::chown(QFile::encodeName(at).constData(), user->first, user->second) != 0)
                return false;
    }
    return true;
}

// The temporary folder must be open to Apache's user, its document root and lock folder
// writable by it.
bool DavPeer::prepareFolders()
{
    // One list serves both servers: upload, digest-md5 and digest-any are used by lighttpd's
    // configuration; lock, run and digest-stale by Apache's.
    for (const char *sub :
         {"root/private", "root/digest", "root/digest-md5", "root/digest-any", "root/digest-stale",
          "root/forbidden", "root/nomove", "logs", "run", "lock", "upload", "conf"})
        if (!QDir().mkpath(m_dir.filePath(QLatin1String(sub))))
            return false;
    // A temporary folder starts out open to its owner only, and Apache's workers could not reach
    // the document root through it.
    if (::chmod(QFile::encodeName(m_dir.path()).constData(), 0755) != 0)
        return false;
    // Only the folders in which the workers create or change files change hands. Apache opens its
    // logs and its pid file while it is still root, so logs and run are not among them.
    if (const auto user = davServerUser(m_kind)) {
        for (const char *sub :
             {"root", "root/private", "root/digest", "root/digest-md5", "root/digest-any",
              "root/digest-stale", "root/forbidden", "root/nomove", "lock"})
            if (::chown(QFile::encodeName(m_dir.filePath(QLatin1String(sub))).constData(),
                        user->first, user->second) != 0)
                return false;
    }
    return true;
}

bool DavPeer::startLighttpd()
{
    // Chosen again in each attempt, and written into the configuration below.
    m_port = freeLoopbackPort();
    const QByteArray dir = QFile::encodeName(m_dir.path());
    // The log format must keep the " |" before If-Match, where accessLog() splits the line.
    // Passwords come from the plain file, except under /digest-md5/: an htdigest file stores an
    // MD5 hash, which cannot answer a SHA-256 challenge, so the areas that offer SHA-256 need the
    // password itself. /forbidden/ refuses all requests, /nomove/ only MOVE.
    const QByteArray conf =
        "server.modules = ( \"mod_access\", \"mod_auth\", \"mod_authn_file\", \"mod_webdav\", "
        "\"mod_accesslog\" )\n"
        "server.bind = \"127.0.0.1\"\nserver.port = " +
        QByteArray::number(m_port) + "\nserver.document-root = \"" + dir +
        "/root\"\n"
        "server.errorlog = \"" +
        dir + "/logs/error.log\"\naccesslog.filename = \"" + dir +
        "/logs/access.log\"\n"
        "accesslog.format = \"%r %>s |%{If-Match}i\"\n"
        "server.upload-dirs = ( \"" +
        dir +
        "/upload\" )\n"
        "webdav.activate = \"enable\"\nwebdav.is-readonly = \"disable\"\n"
        "auth.backend = \"plain\"\nauth.backend.plain.userfile = \"" +
        dir +
        "/conf/users\"\n$HTTP[\"url\"] =~ \"^/digest-md5/\" {\n  auth.backend = \"htdigest\"\n"
        "  auth.backend.htdigest.userfile = \"" +
        dir +
        "/conf/htdigest\"\n}\n"
        "auth.require = ( \"/private/\" => ( \"method\" => \"basic\", \"realm\" => \"Upload "
        "area\", \"require\" => \"valid-user\" ),\n" +
        lighttpdDigest("/digest/", "SHA-256") + lighttpdDigest("/digest-md5/", "MD5") +
        lighttpdDigest("/digest-any/", "MD5|SHA-256") +
        " )\n"
        "$HTTP[\"url\"] =~ \"^/forbidden/\" { url.access-deny = ( \"\" ) }\n"
        "$HTTP[\"url\"] =~ \"^/nomove/\" { $HTTP[\"request-method\"] == \"MOVE\" { "
        "url.access-deny = ( \"\" ) } }\n";
    // Both password files are written along with the configuration, since it names them by path;
    // one failed write ends the attempt before the server is started.
    if (!writeFile(m_dir.filePath(QStringLiteral("conf/lighttpd.conf")), conf) ||
        !writeFile(m_dir.filePath(QStringLiteral("conf/users")), "alice:s3cret\n") ||
        !writeFile(m_dir.filePath(QStringLiteral("conf/htdigest")), htdigestLine())) {
        m_error = QStringLiteral("cannot write the lighttpd configuration");
        return false;
    }
    // -D keeps lighttpd in the foreground, as waitForPort() and stop() need.
    m_pid = startPeer(QStringLiteral("lighttpd"),
                      {QStringLiteral("-D"), QStringLiteral("-f"),
                       m_dir.filePath(QStringLiteral("conf/lighttpd.conf"))});
    if (!waitForPort(m_pid, m_port)) {
        m_error = QStringLiteral("lighttpd did not start");
        return false;
    }
    return true;
}

bool DavPeer::startApache()
{
    m_port = freeLoopbackPort();
    const QByteArray dir = QFile::encodeName(m_dir.path());
    // ServerRoot is the system's folder, so everything that belongs to this peer is named by
    // absolute path under dir. One process with 25 threads is the whole server, and
    // MaxRequestWorkers has to fit that: 1 × 25 = 25.
    QByteArray conf =
        "ServerRoot \"/etc/apache2\"\nListen 127.0.0.1:" + QByteArray::number(m_port) +
        "\nServerName 127.0.0.1\nPidFile \"" + dir + "/run/apache.pid\"\nDefaultRuntimeDir \"" +
        dir + "/run\"\nErrorLog \"" + dir +
        "/logs/error.log\"\n"
        "StartServers 1\nServerLimit 1\nThreadsPerChild 25\n"
        "MaxRequestWorkers 25\nMinSpareThreads 1\nMaxSpareThreads 25\n";
    // Each name gives both the module's symbol and its file: dav_fs becomes dav_fs_module from
    // mod_dav_fs.so. dav_fs builds on dav and therefore comes after it.
    for (const char *module : {"mpm_event", "authz_core", "authn_core", "authn_file", "auth_basic",
                               "auth_digest", "authz_user", "dav", "dav_fs"})
        conf += "LoadModule " + QByteArray(module) + "_module /usr/lib/apache2/modules/mod_" +
                module + ".so\n";
    // The same test decides who owns the folders, so the workers run as the user that may write to
    // them.
    if (davServerUser(m_kind))
        conf += "User www-data\nGroup www-data\n";
    // Uses the same log format as lighttpd, so accessLog() can read both. The lock database lies
    // in a folder that the workers can write. In /digest-stale/ a nonce lasts one second, so a
    // client that goes on using it is soon challenged again. The Limit block makes /nomove/ refuse
    // MOVE and leaves the other methods alone.
    conf += "LogFormat \"%r %>s |%{If-Match}i\" plain\nCustomLog \"" + dir +
            "/logs/access.log\" plain\n"
            "DocumentRoot \"" +
            dir + "/root\"\nDAVLockDB \"" + dir +
            "/lock/DAVLock\"\n"
            "<Directory \"" +
            dir +
            "/root\">\n  Dav On\n  Require all granted\n</Directory>\n"
            "<Location /private/>\n  AuthType Basic\n  AuthName \"Upload area\"\n"
            "  AuthUserFile \"" +
            dir + "/conf/htpasswd\"\n  Require valid-user\n</Location>\n" +
            apacheDigest(dir, "/digest/", "") +
            apacheDigest(dir, "/digest-stale/", "  AuthDigestNonceLifetime 1\n") +
            "<Location /forbidden/>\n  Require all denied\n</Location>\n"
            "<Location /nomove/>\n  <Limit MOVE>\n    Require all denied\n  </Limit>\n"
            "</Location>\n";
    // Runs while the other files are being written; its result is collected in the condition
    // below.
    QProcess htpasswd;
    htpasswd.start(QStringLiteral("htpasswd"),
                   {QStringLiteral("-bc"), m_dir.filePath(QStringLiteral("conf/htpasswd")),
                    QStringLiteral("alice"), QStringLiteral("s3cret")});
    // The order matters: exitCode() says something only after waitForFinished() has returned true.
    if (!writeFile(m_dir.filePath(QStringLiteral("conf/apache.conf")), conf) ||
        !writeFile(m_dir.filePath(QStringLiteral("conf/htdigest")), htdigestLine()) ||
        !htpasswd.waitForFinished(10000) || htpasswd.exitCode() != 0) {
        m_error = QStringLiteral("cannot write the Apache configuration");
        return false;
    }
    // Given by full path, because /usr/sbin is often not on an ordinary user's PATH. -DFOREGROUND
    // keeps the parent process under the pid that is watched.
    m_pid = startPeer(QStringLiteral("/usr/sbin/apache2"),
                      {QStringLiteral("-f"), m_dir.filePath(QStringLiteral("conf/apache.conf")),
                       QStringLiteral("-DFOREGROUND")});
    if (!waitForPort(m_pid, m_port)) {
        m_error = QStringLiteral("Apache did not start");
        return false;
    }
    return true;
}

// The path is fixed when this file is compiled, so the script has to stay in the same folder as
// this source.
QString RgwPeer::script()
{
    // Beside this file: the tests and the benches that compile it run from the build tree.
    return QFileInfo(QStringLiteral(__FILE__)).absolutePath() + QStringLiteral("/rgwpeer.sh");
}

RgwPeer::RgwPeer()
    : m_parent(QDir::tempPath() + QStringLiteral("/sitelark-rgw-XXXXXX"))
{
    if (!m_parent.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return;
    }
    // start() picks new ports each time and calls stop() itself when the script fails, so here it
    // only needs repeating.
    for (int attempt = 0; attempt < StartAttempts && !m_ok; ++attempt)
        m_ok = start();
}

RgwPeer::~RgwPeer()
{
    stop();
}

// Has no slash at the end, unlike the baseUrl() of the other peers.
QString RgwPeer::endpoint() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

// A folder below the temporary one and not that one itself, because stop() takes its disappearance
// as the sign that the store was cleared away.
QString RgwPeer::folder() const
{
    return m_parent.filePath(QStringLiteral("cluster"));
}

// Reads the pid files of the monitor, the storage daemon and the gateway. A file that cannot be
// opened is left out, so after a partial start the list is shorter.
QList<qint64> RgwPeer::daemons() const
{
    QList<qint64> pids;
    for (const char *name : {"mon.a", "osd.0", "client.rgw"}) {
        QFile file(folder() + QStringLiteral("/run/") + QLatin1String(name) +
                   QStringLiteral(".pid"));
        if (file.open(QIODevice::ReadOnly))
            pids.push_back(file.readAll().trimmed().toLongLong());
    }
    return pids;
}

bool RgwPeer::start()
{
    m_port = freeLoopbackPort();
    QProcess process;
    // Besides the gateway's port the script gets a second free one, and this process's pid as its
    // last argument.
    process.start(script(), {QStringLiteral("start"), folder(), QString::number(m_port),
                             QString::number(freeLoopbackPort()), QString::number(::getpid())});
    // Starting a whole cluster takes far longer than the other servers, hence the 90 s. A script
    // still running after that is killed; if it has already ended, kill() has no effect.
    if (!process.waitForFinished(90000) || process.exitCode() != 0) {
        process.kill();
        m_error = QStringLiteral("rgwpeer.sh did not start the store: ") +
                  QString::fromLocal8Bit(process.readAllStandardError().right(2000));
        // Clears away daemons and files of the failed start, so that the next attempt can use the
        // same folder.
        stop();
        return false;
    }
    // Both prefixes are 14 characters long, so mid(14) leaves just the key. Other lines of the
    // script's output are ignored.
    for (const QByteArray &line : process.readAllStandardOutput().split('\n')) {
        if (line.startsWith("S3_ACCESS_KEY="))
            m_accessKey = line.mid(14);
        else if (line.startsWith("S3_SECRET_KEY="))
            m_secretKey = line.mid(14);
    }
    if (m_accessKey.isEmpty() || m_secretKey.isEmpty()) {
        m_error = QStringLiteral("rgwpeer.sh gave no keys");
        return false;
    }
    // An earlier attempt may have left its message here.
    m_error.clear();
    return true;
}

// True only when each daemon whose pid was found has ended and the store's folder is gone. The
// script's own exit code is not used; the checks after it decide.
bool RgwPeer::stop()
{
    // Read before the script runs, because the pid files lie in the folder that is to disappear.
    const QList<qint64> pids = daemons();
    QProcess process;
    process.start(script(), {QStringLiteral("stop"), folder()});
    process.waitForFinished(30000);
    // Not a child of ours: a daemon is gone when /proc has it no more, or only as a zombie.
    for (const qint64 pid : pids) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        // The state follows the name in brackets, so a zombie's line reads like "1234 (name) Z 1"
        // and counts as ended. A file that cannot be opened means that the process is gone.
        if (stat.open(QIODevice::ReadOnly) && !stat.readAll().contains(") Z "))
            return false;
    }
    return !QFileInfo::exists(folder());
}
