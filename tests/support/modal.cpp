// Answers a modal dialog or message box from a timer.
#include "modal.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTimer>

#include <memory>

ModalAnswerer::ModalAnswerer(std::function<void(QWidget *)> answer, int timeoutMs)
{
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    auto poll = std::make_shared<std::function<void()>>();
    auto answered = m_answered;
    auto stopped = m_stopped;
    auto text = m_text;
    auto title = m_title;
    *poll = [=]() {
        if (*stopped)
            return;
        QWidget *modal = QApplication::activeModalWidget();
        if (modal && modal->isVisible()) {
            if (auto *box = qobject_cast<QMessageBox *>(modal)) {
                *text = box->text();
                *title = box->windowTitle();
            }
            *answered = true;
            answer(modal);
            return;
        }
        if (clock->elapsed() < timeoutMs)
            QTimer::singleShot(10, *poll);
    };
    QTimer::singleShot(0, *poll);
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
