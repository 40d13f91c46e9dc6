// WinExec: the started program gets exactly the setting's words and the name as one argument.
#include "platform/desktop/winexec.h"

#include "tempdir.h"

#include <QFileInfo>
#include <QTest>

#include <gtest/gtest.h>

TEST(WinExec, NameReachesTheProgramAsOneArgumentWithoutAShell)
{
    TempDir dir;
    const QString record = dir.file("argv.txt");
    const QString script = dir.write(
        "record.sh", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$RECORD\"\n");
    QFile::setPermissions(script,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("RECORD", QFile::encodeName(record));

    struct Case
    {
        QString setting;
        QString name;
        QStringList expected;
    };
    const QString marker = dir.file("pwned");
    const Case cases[] = {
        {'"' + script + "\" --new-window -p \"two words\"",
         "/site/my page; touch " + marker + " $(id).htm",
         {"--new-window", "-p", "two words", "/site/my page; touch " + marker + " $(id).htm"}},
        {script, "http://srv/a?b=1&c=`id`", {"http://srv/a?b=1&c=`id`"}},
        {script, "", {}},
        {script, "-new-window.htm", {"./-new-window.htm"}},
        {script, "--help", {"./--help"}},
    };
    for (const Case &c : cases) {
        QFile::remove(record);
        ASSERT_TRUE(WinExec(c.setting, c.name));
        ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(record); }, 5000));
        QTest::qWait(50); // the script closes the file after its last line
        QStringList lines = QString::fromUtf8(dir.read("argv.txt")).split('\n');
        lines.removeLast();
        EXPECT_EQ(lines, c.expected) << c.name.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(marker));
}

TEST(WinExec, NoProgramOrAMissingOneStartsNothing)
{
    EXPECT_FALSE(WinExec("", "/site/a.htm"));
    EXPECT_FALSE(WinExec("/nonexistent/browser", "/site/a.htm"));
}
