// Interruption: Ctrl+C, a hang-up or a polite kill, told to the event loop.
#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <memory>

// While one exists, SIGINT, SIGTERM and SIGHUP no longer end the program at once: each comes
// back from the event loop as `interrupted`, so a command can end its transfers cleanly (the
// local file untouched, the terminal's echo back, no temporary left on the server) and then
// end as that signal would have ended it, with endAsSignalled(). A second signal of the same
// run ends the program at once.
class Interruption : public QObject
{
    Q_OBJECT
public:
    explicit Interruption(QObject *parent = nullptr);
    ~Interruption() override;
    Interruption(const Interruption &) = delete;
    Interruption &operator=(const Interruption &) = delete;

    // The signal that came, 0 while none did.
    int signal() const { return m_signal; }
    // Ends the program as the signal that came would have ended it, so that a shell running it
    // in a script stops too; does nothing when none came.
    void endAsSignalled();

signals:
    void interrupted(int signal);

private:
    void readable();

    std::unique_ptr<QSocketNotifier> m_notifier;
    int m_signal = 0;
};
