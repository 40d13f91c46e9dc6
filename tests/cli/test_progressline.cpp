// ProgressLine: one line rewritten in place on a terminal, only the printed lines elsewhere.
#include "cli/progressline.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The bytes a ProgressLine writes, read back from a pipe.
class Written
{
public:
    Written()
    {
        // Non-blocking matters because this object keeps the write end open: a blocking read of
        // the empty pipe would wait forever instead of reporting the end. If the pipe cannot be
        // made, both descriptors are -1 and take() returns nothing.
        if (::pipe2(m_fds, O_NONBLOCK | O_CLOEXEC) != 0)
            m_fds[0] = m_fds[1] = -1;
    }
    ~Written()
    {
        ::close(m_fds[0]);
        ::close(m_fds[1]);
    }
    int fd() const { return m_fds[1]; }
    QByteArray take()
    {
        QByteArray bytes;
        char buffer[4096];
        ssize_t got;
        // An empty pipe gives -1, which ends the loop. Bytes read are gone from the pipe, so each
        // call returns only what was written since the last one.
        while ((got = ::read(m_fds[0], buffer, sizeof buffer)) > 0)
            bytes.append(buffer, got);
        return bytes;
    }

private:
    int m_fds[2];
};

const QByteArray Rewind = "\r\033[K";

} // namespace

TEST(ProgressLine, OnATerminalRewritesOneLineAndPrintsAboveIt)
{
    Written written;
    {
        // The inner scope destroys the line before the last take(), which checks what its
        // destructor writes.
        ProgressLine line(written.fd(), true);
        line.show(QStringLiteral("1 kB"));
        EXPECT_EQ(written.take(), Rewind + "1 kB");
        line.show(QStringLiteral("2 kB"));
        EXPECT_EQ(written.take(), "") << "at most ten times a second";
        line.print(QStringLiteral("sent a.htm"));
        EXPECT_EQ(written.take(), Rewind + "sent a.htm\n" + Rewind + "2 kB")
            << "the latest progress again, below the line";
        // Passing true gets past the rate limit that held back "2 kB"; of the 200 characters, 79
        // are written.
        line.show(QString(200, QLatin1Char('x')), true);
        EXPECT_EQ(written.take(), Rewind + QByteArray(79, 'x')) << "never wider than the line";
    }
    EXPECT_EQ(written.take(), Rewind) << "taken away at the end";
}

TEST(ProgressLine, ElsewhereWritesOnlyThePrintedLines)
{
    Written written;
    {
        ProgressLine line(written.fd(), false);
        line.show(QStringLiteral("1 kB"), true);
        line.print(QStringLiteral("Created "));
        line.show(QStringLiteral("2 kB"), true);
        line.clear();
    }
    EXPECT_EQ(written.take(), "Created \n");
}
