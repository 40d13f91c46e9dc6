// A SendMail that records every report, and the message the tests send.
#pragma once

#include "mail/sendmail.h"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

struct MailReport
{
    MailInfo info;
    QByteArray text;
};

class MailProbe : public SendMail
{
public:
    MailProbe()
    {
        setOnMailInfo([this](QObject *sender, MailInfo info, const ShortString &text) {
            EXPECT_EQ(sender, this);
            reports.push_back({info, text.toByteArray()});
        });
    }

    // A report that ends a send: anything but progress and traces.
    static bool isOutcome(MailInfo info)
    {
        switch (info) {
        case MailInfo::Available:
        case MailInfo::ServerConnected:
        case MailInfo::SendingMessage:
        case MailInfo::TraceIn:
        case MailInfo::TraceOut:
        case MailInfo::Recipient:
            return false;
        default:
            return true;
        }
    }
    const MailReport *outcome() const
    {
        for (const MailReport &report : reports)
            if (isOutcome(report.info))
                return &report;
        return nullptr;
    }
    bool reported(MailInfo info) const
    {
        for (const MailReport &report : reports)
            if (report.info == info)
                return true;
        return false;
    }
    // Waits for the outcome and, after an accepted message, for the end of the goodbye.
    [[nodiscard]] bool waitForEnd(int timeoutMs = 10000)
    {
        return QTest::qWaitFor(
            [this] {
                const MailReport *end = outcome();
                return end &&
                       (end->info != MailInfo::MessageAccepted || reported(MailInfo::Available));
            },
            timeoutMs);
    }
    // What went out, the traces of the commands.
    QList<QByteArray> commands() const
    {
        QList<QByteArray> sent;
        for (const MailReport &report : reports)
            if (report.info == MailInfo::TraceOut)
                sent.push_back(report.text);
        return sent;
    }

    // A sender, a recipient and a one-line message to the given server.
    void address(const ShortString &server, std::uint16_t port)
    {
        setSMTP_Server(server);
        setSMTP_Port(port);
        setFROM_Address("reporter@example.org");
        setTO_Address("developers@sitelark.example.org");
        setSubject("By SiteLark: a report");
        MailText() = QStringList{QStringLiteral("It broke.")};
    }

    std::vector<MailReport> reports;
};
