// A TMyWeb that records every report and exposes its inner steps, for the web tests.
#pragma once

#include "peers.h"

#include "web/myweb.h"

#include <QEventLoop>
#include <QRandomGenerator>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <vector>

struct Report
{
    bool error;
    MyWebInfo info;
    QByteArray text;
};

class WebProbe : public TMyWeb
{
public:
    explicit WebProbe(bool record = true)
    {
        if (!record)
            return;
        setOnMyWebInfo([this](QObject *sender, MyWebInfo info, const ShortString &text) {
            EXPECT_EQ(sender, this);
            reports.push_back({false, info, text.toByteArray()});
        });
        setOnMyWebError([this](QObject *sender, MyWebInfo info, const ShortString &text) {
            EXPECT_EQ(sender, this);
            reports.push_back({true, info, text.toByteArray()});
        });
    }

    // The transfer is over: the close notification's result, or an error that ends it.
    bool finished() const
    {
        for (std::size_t i = 0; i < reports.size(); ++i) {
            const Report &r = reports[i];
            if (r.error)
                return true;
            if (r.info == MyWebInfo::DoDisconnected && i + 1 < reports.size())
                return true;
        }
        return Status() == MyWebInfo::WriteError || Status() == MyWebInfo::ReadError ||
               Status() == MyWebInfo::FileRead || Status() == MyWebInfo::FileWrite;
    }
    bool run(TMyWebAction action, int timeoutMs = 15000)
    {
        reports.clear();
        setStatus(MyWebInfo::Available);
        setAction(action);
        return QTest::qWaitFor([this] { return finished(); }, timeoutMs);
    }

    std::vector<Report> only(MyWebInfo info) const
    {
        std::vector<Report> found;
        for (const Report &r : reports)
            if (r.info == info)
                found.push_back(r);
        return found;
    }
    bool has(MyWebInfo info, const QByteArray &text, bool error = false) const
    {
        for (const Report &r : reports)
            if (r.info == info && r.text == text && r.error == error)
                return true;
        return false;
    }
    // The last report: the result of a finished transfer.
    const Report &last() const { return reports.back(); }
    QByteArray body() const
    {
        QByteArray all;
        for (const Report &r : reports)
            if (r.info == MyWebInfo::TraceOut && !r.error)
                all += r.text;
        return all;
    }

    std::vector<Report> reports;
};

inline std::ostream &operator<<(std::ostream &out, MyWebInfo info)
{
    return out << int(info);
}

// `size` bytes that no compression or pattern helps with, the same for the same seed.
inline QByteArray randomBytes(qsizetype size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    generator.fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
    return bytes;
}

// Aims `web` at `url` for `local`, directly or through the proxy on 127.0.0.1:proxyPort.
inline void aim(TMyWeb &web, const QString &url, const QString &local, bool viaProxy,
                std::uint16_t proxyPort)
{
    web.setMyWeb_URL(ShortString::fromQString(url));
    web.setLocalFile(ShortString::fromQString(local));
    web.setUseProxy(viaProxy);
    web.setProxy("127.0.0.1");
    web.setProxyPort(ShortString::number(proxyPort));
}

// Starts `action` and runs the message loop until its result comes (the report after the close
// notification, or an error): a large file takes many thousand passes of the loop, which
// polling between passes would slow down. Ready when nothing came within timeoutMs. Takes the
// component's report handlers for the time.
inline MyWebInfo runToResult(TMyWeb &web, TMyWebAction action, int timeoutMs)
{
    bool done = false;
    MyWebInfo result = MyWebInfo::Ready;
    QEventLoop waiting;
    const auto end = [&](MyWebInfo info) {
        result = info;
        waiting.quit();
    };
    web.setOnMyWebInfo([&](QObject *, MyWebInfo info, const ShortString &) {
        if (info == MyWebInfo::DoDisconnected)
            done = true;
        else if (done && result == MyWebInfo::Ready)
            end(info);
    });
    web.setOnMyWebError([&](QObject *, MyWebInfo info, const ShortString &) { end(info); });
    QTimer::singleShot(timeoutMs, &waiting, &QEventLoop::quit);
    web.setAction(action);
    if (result == MyWebInfo::Ready)
        waiting.exec();
    web.setOnMyWebInfo({});
    web.setOnMyWebError({});
    return result;
}

// One large transfer to its result: the result expected and `bytes` moved.
inline void expectLargeTransfer(TMyWeb &web, TMyWebAction action, MyWebInfo expected,
                                qsizetype bytes, int timeoutMs)
{
    const MyWebInfo result = runToResult(web, action, timeoutMs);
    ASSERT_NE(result, MyWebInfo::Ready) << "no result";
    EXPECT_EQ(result, expected);
    EXPECT_EQ(web.BytesTransferred(), bytes);
}
