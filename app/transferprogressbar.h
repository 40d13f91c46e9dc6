// TransferProgressBar: the main window's progress bar, shown while a transfer runs.
#pragma once

#include "transfer/transferprogress.h"

#include <QElapsedTimer>
#include <QProgressBar>

class TransferProgressBar : public QProgressBar
{
    Q_OBJECT
public:
    explicit TransferProgressBar(QWidget *parent);

    // A transfer starts: the bar appears, empty. It ends: the bar goes.
    void begin();
    void end();
    // What the transfer has moved and has to move (negative when not known); the controller
    // says it a few times a second, never per piece moved.
    void setCounts(qint64 done, qint64 total);

    const TransferProgress &progress() const { return m_progress; }
    // The bytes, percent, rate and time left; also while the length is unknown, where the bar
    // itself shows a busy indicator.
    QString text() const override;

private:
    TransferProgress m_progress;
    QElapsedTimer m_clock;
};
