// The application object and the standard error report.
#include "application.h"

#include "exception.h"

#include <QMessageBox>

// Delivers events through QApplication and turns an exception escaping from a handler into a modal
// error box, after which the event loop goes on.
Application::Application(int &argc, char **argv) : QApplication(argc, argv) {}

bool Application::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const Exception &error) {
        // Exception derives from std::exception, so it must be caught first for its QString
        // message to be used directly.
        showErrorReport(error.message());
    } catch (const std::exception &error) {
        showErrorReport(QString::fromUtf8(error.what()));
    }
    // After an error the event counts as handled.
    return true;
}

void Application::showErrorReport(const QString &message)
{
    QMessageBox box(QMessageBox::Critical, QApplication::applicationDisplayName(), message,
                    QMessageBox::Ok);
    box.setObjectName(QStringLiteral("ErrorReport"));
    box.exec();
}
