// A manual tool: starts the main window beside PROGRAM (its settings and help file), opens the
// bug-report dialog from the menu, types SUBJECT and a message and, with "send", presses OK.
#include "app/sitelarkdlg.h"

#include "platform/desktop/application.h"

#include <QAction>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

int main(int argc, char **argv)
{
    Application app(argc, argv);
    Application::setTitle(QStringLiteral("Sitelark"));
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty())
        return 2;
    TSitelarkDlg window(args.value(0));
    window.show();
    QTimer::singleShot(500, &window, [&] {
        QTimer::singleShot(500, &window, [&] {
            QWidget *dialog = QApplication::activeModalWidget();
            if (!dialog)
                return;
            if (args.size() > 1)
                QTest::keyClicks(dialog->findChild<QLineEdit *>("Subject"), args[1]);
            dialog->findChild<QPlainTextEdit *>("MailText")
                ->setPlainText(QStringLiteral("The upload stops at 64 KB.\n.\nSeen on Debian 12."));
            if (args.value(2) == QLatin1String("send"))
                QTest::mouseClick(dialog->findChild<QPushButton *>("SendBtn"), Qt::LeftButton);
        });
        window.findChild<QAction *>(QStringLiteral("MailBugs1"))->trigger();
    });
    return app.exec();
}
