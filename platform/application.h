// The application object: the one place where an error no handler caught is reported.
#pragma once

#include <QApplication>

class Application : public QApplication
{
    Q_OBJECT
public:
    Application(int &argc, char **argv);

    bool notify(QObject *receiver, QEvent *event) override;

    // The standard error report: a message box titled with the application's title.
    static void showErrorReport(const QString &message);
};

// Runs `handler`, showing what it throws in the standard error report; for handlers
// called from Qt code (signals), where an exception must not unwind through Qt.
template <typename Handler> void reportErrors(Handler &&handler)
{
    try {
        handler();
    } catch (const std::exception &error) {
        Application::showErrorReport(QString::fromUtf8(error.what()));
    }
}
