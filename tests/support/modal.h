// Answers the modal dialog or message box that a test's next action opens.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QMessageBox;

// Armed before the action: polls for the active modal widget and hands it to `answer`, which
// must close it. Records whether a modal widget appeared at all.
class ModalAnswerer
{
public:
    explicit ModalAnswerer(std::function<void(QWidget *)> answer, int timeoutMs = 5000);
    ~ModalAnswerer();

    bool answered() const { return *m_answered; }
    // The text and title of the last message box answered (empty for other dialogs).
    const QString &text() const { return *m_text; }
    const QString &title() const { return *m_title; }

    // Common answers: press the button with the given standard role, or reject.
    static std::function<void(QWidget *)> pressButton(int standardButton);
    static std::function<void(QWidget *)> reject();

private:
    std::shared_ptr<bool> m_answered = std::make_shared<bool>(false);
    std::shared_ptr<bool> m_stopped = std::make_shared<bool>(false);
    std::shared_ptr<QString> m_text = std::make_shared<QString>();
    std::shared_ptr<QString> m_title = std::make_shared<QString>();
};
