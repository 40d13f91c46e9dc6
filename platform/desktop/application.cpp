// The application object and the standard error report.
#include "application.h"

#include "platform/core/exception.h"

#include <QMessageBox>

namespace {
// Holds the application's title and turns exceptions that escape event delivery into a message
// box, so the event loop carries on.
QString &applicationTitle()
{
    // Built on first use, so the title can be set before the application object exists.
    static QString title;
    return title;
}
} // namespace

Application::Application(int &argc, char **argv)
    : QApplication(argc, argv)
{}

void Application::setTitle(const QString &title)
{
    applicationTitle() = title;
}

QString Application::title()
{
    return applicationTitle();
}

bool Application::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const Exception &error) {
        showErrorReport(error.message());
    } catch (const std::exception &error) {
        showErrorReport(QString::fromUtf8(error.what()));
    }
    // After a report the event counts as handled.
    return true;
}

void Application::showErrorReport(const QString &message)
{
    QMessageBox box(QMessageBox::Critical, title(), message, QMessageBox::Ok);
    box.setObjectName(QStringLiteral("ErrorReport"));
    // This runs a nested event loop, so notify() can be entered again while the box is open.
    box.exec();
}
