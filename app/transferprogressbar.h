// TransferProgressBar: the main window's progress bar, shown while a transfer runs.
#pragma once

#include "app/transferprogress.h"

#include <QElapsedTimer>
#include <QProgressBar>
#include <QTimer>

#include <functional>

class TransferProgressBar : public QProgressBar
{
    Q_OBJECT
public:
    // What the transfer has moved and has to move (negative when not known).
    struct Counts
    {
        std::int64_t done = 0;
        std::int64_t total = -1;
    };
    // `read` is asked a few times a second while the bar is shown, never per piece moved.
    TransferProgressBar(std::function<Counts()> read, QWidget *parent);

    // A transfer starts: the bar appears, empty. It ends: the bar shows the last counts and goes.
    void begin();
    void end();
    // Reads the counts now (the timer does it while shown).
    void refresh();

    const TransferProgress &progress() const { return m_progress; }
    // The bytes, percent, rate and time left; also while the length is unknown, where the bar
    // itself shows a busy indicator.
    QString text() const override;

private:
    std::function<Counts()> m_read;
    TransferProgress m_progress;
    QElapsedTimer m_clock;
    QTimer m_tick;
};
