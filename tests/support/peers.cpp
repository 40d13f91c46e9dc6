// Real peers for the tests: nginx and tinyproxy on free loopback ports.
#include "peers.h"

#include "loopback.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace {

bool accepts(std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

// Whether the peer still runs; reaps it once it has exited.
bool alive(qint64 pid)
{
    int status = 0;
    return pid > 0 && ::waitpid(pid_t(pid), &status, WNOHANG) == 0;
}

// Spawned without QProcess, so that no pipe or exit watch of theirs joins the caller's message
// loop beside the sockets that a test or a bench measures; reaped when stopped.
qint64 startPeer(const QString &program, const QStringList &arguments)
{
    std::vector<QByteArray> words{QFile::encodeName(program)};
    for (const QString &argument : arguments)
        words.push_back(argument.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    return ::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 ? pid : 0;
}

bool waitForPort(qint64 pid, std::uint16_t port)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 10000) {
        if (!alive(pid))
            return false;
        if (accepts(port))
            return true;
        QThread::msleep(20);
    }
    return false;
}

bool writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(content) == content.size();
}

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

} // namespace

Peers::Peers()
    : m_dir(QDir::tempPath() + QStringLiteral("/sitelark-peers-XXXXXX"))
{
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return;
    }
    m_ok = startNginx() && startTinyproxy();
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

QString Peers::documentRoot() const
{
    return m_dir.filePath(QStringLiteral("nginx/html"));
}

QString Peers::proxyLog() const
{
    return m_dir.filePath(QStringLiteral("tinyproxy/tinyproxy.log"));
}

QString Peers::nginxAccessLog() const
{
    return m_dir.filePath(QStringLiteral("nginx/logs/access.log"));
}

bool Peers::startNginx()
{
    const QString prefix = m_dir.filePath(QStringLiteral("nginx"));
    for (const char *sub : {"conf", "logs", "html", "temp"})
        QDir().mkpath(prefix + QLatin1Char('/') + QLatin1String(sub));
    m_webPort = freeLoopbackPort();
    const QByteArray dav = "dav_methods PUT DELETE MKCOL COPY MOVE; create_full_put_path on; "
                           "dav_access user:rw group:r all:r; client_max_body_size 0;";
    QByteArray conf;
    if (::geteuid() == 0)
        conf += "user root;\n"; // workers as nobody could not rename uploads into place
    conf +=
        "daemon off;\nworker_processes 1;\npid logs/nginx.pid;\nerror_log logs/error.log;\n"
        "events { worker_connections 64; }\n"
        "http {\n"
        "  access_log logs/access.log;\n  lingering_timeout 200ms;\n"
        "  client_body_temp_path temp/client; proxy_temp_path temp/proxy;\n"
        "  fastcgi_temp_path temp/fastcgi; uwsgi_temp_path temp/uwsgi; scgi_temp_path temp/scgi;\n"
        "  server {\n"
        "    listen 127.0.0.1:" +
        QByteArray::number(m_webPort) +
        ";\n"
        "    root html;\n"
        "    location / { " +
        dav +
        " }\n"
        "    location /private/ { " +
        dav +
        " auth_basic \"Upload area\"; auth_basic_user_file htpasswd; }\n"
        "  }\n"
        "}\n";
    if (!writeFile(prefix + QStringLiteral("/conf/nginx.conf"), conf)) {
        m_error = QStringLiteral("cannot write the nginx configuration");
        return false;
    }
    QProcess htpasswd;
    htpasswd.start(QStringLiteral("htpasswd"),
                   {QStringLiteral("-bc"), prefix + QStringLiteral("/conf/htpasswd"),
                    QStringLiteral("alice"), QStringLiteral("s3cret")});
    if (!htpasswd.waitForFinished(10000) || htpasswd.exitCode() != 0) {
        m_error = QStringLiteral("htpasswd failed");
        return false;
    }
    m_nginx =
        startPeer(QStringLiteral("nginx"), {QStringLiteral("-p"), prefix, QStringLiteral("-e"),
                                            QStringLiteral("logs/error.log"), QStringLiteral("-c"),
                                            QStringLiteral("conf/nginx.conf")});
    if (!waitForPort(m_nginx, m_webPort)) {
        m_error = QStringLiteral("nginx did not start");
        return false;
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
    if (::geteuid() == 0)
        conf += "User root\nGroup root\n";
    const QString path = folder + QStringLiteral("/tinyproxy.conf");
    if (!writeFile(path, conf)) {
        m_error = QStringLiteral("cannot write the tinyproxy configuration");
        return false;
    }
    m_proxy =
        startPeer(QStringLiteral("tinyproxy"), {QStringLiteral("-d"), QStringLiteral("-c"), path});
    if (!waitForPort(m_proxy, m_proxyPort)) {
        m_error = QStringLiteral("tinyproxy did not start");
        return false;
    }
    return true;
}
