// MailMessage: what every message must hold to whatever is typed, without a server.
#include "mail/mailmessage.h"

#include <gtest/gtest.h>

// Apart from the empty one, the refused addresses hold a near miss such as a missing or doubled @,
// a blank, an angle bracket or an empty domain label. The last carries CR LF and a RCPT TO: taken
// as an address, it would put a second command line into the dialogue.
TEST(MailMessage, Addresses)
{
    const std::pair<const char *, bool> cases[] = {
        {"reporter@example.org", true},
        {"first.last+tag@mail.example.org", true},
        {"", false},
        {"no-at.example.org", false},
        {"@example.org", false},
        {"me@", false},
        {"two@at@example.org", false},
        {"two words@example.org", false},
        {"me@example.org>", false},
        {"<me@example.org>", false},
        {"me@example.org,you@example.org", false},
        {"me@.example.org", false},
        {"me@example..org", false},
        {"zoë@example.org", false}, // no SMTPUTF8
        {"me@example.org\r\nRCPT TO:<x@example.org>", false},
    };
    for (const auto &[address, valid] : cases)
        EXPECT_EQ(MailMessage::isAddress(address), valid) << address;
}

// An é is two bytes in UTF-8 and becomes =C3=A9, six characters, so 3000 of them make 18000 that
// must be folded. The 5000 plain letters need folding too, although they need no encoding.
TEST(MailMessage, LongAndForeignTextStaysWithinTheLineLimitsInAscii)
{
    MailMessage message;
    message.fromAddress = "reporter@example.org";
    message.fromName = ShortString::fromQString(QStringLiteral("Łukasz ").repeated(40));
    message.toAddress = "developers@sitelark.example.org";
    message.subject = ShortString::fromQString(QStringLiteral("By SiteLark: ") +
                                               QStringLiteral("日本語").repeated(30));
    message.text = {QStringLiteral("é").repeated(3000), QString(5000, QLatin1Char('a')),
                    QStringLiteral("end ")};
    message.date = QDateTime::currentDateTime();
    message.messageId = "id@example.org";
    const QByteArray text = message.compose();
    const QByteArray head = text.left(text.indexOf("\r\n\r\n"));
    for (const QByteArray &line : head.split('\n'))
        EXPECT_LE(line.size(), 77) << line.toStdString(); // 76 and the CR
    // Skips the four bytes of the blank line that ends the header, so body begins with the text
    // itself.
    const QByteArray body = text.mid(head.size() + 4);
    for (const QByteArray &line : body.split('\n'))
        EXPECT_LE(line.size(), 77) << line.toStdString();
    // ASSERT stops at the first byte outside ASCII instead of reporting thousands.
    for (const char c : text)
        ASSERT_LT(static_cast<unsigned char>(c), 0x80);
    EXPECT_TRUE(head.contains("\r\nContent-Transfer-Encoding: quoted-printable"));
    EXPECT_TRUE(body.endsWith("end=20\r\n")) << "a trailing blank survives transport";
}

// A dot is doubled at the start of a line and nowhere else: ".b" becomes "..b", while "d." stays.
// Text without a line end gets one first, since "no end." would not end the data.
TEST(MailMessage, DataBlockDoublesLeadingDotsAndEndsWithTheLoneDot)
{
    const std::pair<QByteArray, QByteArray> cases[] = {
        {"a\r\n", "a\r\n.\r\n"},
        {".\r\n", "..\r\n.\r\n"},
        {"a\r\n.b\r\n..c\r\nd.\r\n", "a\r\n..b\r\n...c\r\nd.\r\n.\r\n"},
        {"no end", "no end\r\n.\r\n"},
    };
    for (const auto &[message, block] : cases)
        EXPECT_EQ(MailMessage::dataBlock(message), block) << message.toStdString();
}

// Offsets are given in seconds: -12600 is minus three and a half hours, hence -0330, with the sign
// standing for hours and minutes together.
TEST(MailMessage, DateIsInEnglishWithItsOffset)
{
    const QDate day(2026, 12, 22);
    const QTime time(18, 3, 4);
    EXPECT_EQ(MailMessage::dateField(QDateTime(day, time, Qt::OffsetFromUTC, 3600)),
              "Tue, 22 Dec 2026 18:03:04 +0100");
    EXPECT_EQ(MailMessage::dateField(QDateTime(day, time, Qt::OffsetFromUTC, -12600)),
              "Tue, 22 Dec 2026 18:03:04 -0330");
}
