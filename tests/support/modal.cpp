// Answers a modal dialog or message box from a timer.
#include "modal.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTimer>

#include <memory>

namespace {

// One poll, copied into the timer of the next: no poll holds itself, so none outlives its
// last timer.
struct Poll
{
    std::function<void(QWidget *)> answer;
    // Shared by all copies, so the timeout runs from the construction of ModalAnswerer and not
    // from each poll.
    std::shared_ptr<QElapsedTimer> clock;
    int timeoutMs;
    // Shared with ModalAnswerer, so a timer that fires after its destruction still finds valid
    // flags and sees stopped set.
    std::shared_ptr<bool> answered, stopped;
    std::shared_ptr<QString> text, title;

    void operator()() const
    {
        if (*stopped)
            return;
        QWidget *modal = QApplication::activeModalWidget();
        if (modal && modal->isVisible()) {
            if (auto *box = qobject_cast<QMessageBox *>(modal)) {
                *text = box->text();
                *title = box->windowTitle();
            }
            *answered = true;
            // Called last, since the answer closes the dialog and its text could not be relied on
            // afterwards.
            answer(modal);
            return;
        }
        // Polls every 10 ms; after the timeout no timer is set and answered stays false.
        if (clock->elapsed() < timeoutMs)
            QTimer::singleShot(10, Poll(*this));
    }
};

} // namespace

ModalAnswerer::ModalAnswerer(std::function<void(QWidget *)> answer, int timeoutMs)
{
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    // Runs from the next event loop, which may be the one that the dialog's own exec() starts.
    QTimer::singleShot(
        0, Poll{std::move(answer), clock, timeoutMs, m_answered, m_stopped, m_text, m_title});
}

ModalAnswerer::~ModalAnswerer()
{
    *m_stopped = true;
}

std::function<void(QWidget *)> ModalAnswerer::pressButton(int standardButton)
{
    return [standardButton](QWidget *modal) {
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            if (QAbstractButton *b = box->button(QMessageBox::StandardButton(standardButton))) {
                b->click();
                return;
            }
        }
        // Reached for other dialogs and for a message box without that button: Cancel and No
        // reject, and other values accept.
        if (auto *dialog = qobject_cast<QDialog *>(modal))
            dialog->done(standardButton == QMessageBox::Cancel || standardButton == QMessageBox::No
                             ? QDialog::Rejected
                             : QDialog::Accepted);
    };
}

std::function<void(QWidget *)> ModalAnswerer::reject()
{
    return [](QWidget *modal) {
        if (auto *dialog = qobject_cast<QDialog *>(modal))
            dialog->reject();
        else
            modal->close();
    };
}
