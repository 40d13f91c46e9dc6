// The application object: the one place where an error no handler caught is reported.
#pragma once

#include <QApplication>

class Application : public QApplication
{
    Q_OBJECT
public:
    Application(int &argc, char **argv);

    bool notify(QObject *receiver, QEvent *event) override;

    // The application's title, shown as the caption of the standard error report. Kept apart
    // from Qt's display name, which some window systems append to every window title.
    static void setTitle(const QString &title);
    static QString title();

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
