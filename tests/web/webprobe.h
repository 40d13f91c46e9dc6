// A TMyWeb that records every report and exposes its inner steps, for the web tests.
#pragma once

#include "peers.h"

#include "web/myweb.h"

#include <QTest>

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
    using TMyWeb::FillNoProxyList;
    using TMyWeb::IsNoProxyHost;
    using TMyWeb::MatchNoProxyEntry;
    using TMyWeb::NoProxyList;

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
