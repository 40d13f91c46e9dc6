// QuestionDialog: a question the user answers with Yes or No.
#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class QuestionDialog;
}

// No is the default answer, and Escape or the close box answer No: the question guards a step
// that cannot be undone.
class QuestionDialog : public QDialog
{
    Q_OBJECT
public:
    QuestionDialog(const QString &title, const QString &question, QWidget *parent = nullptr);
    ~QuestionDialog() override;

    // Shows the question modally; true when the answer is Yes.
    static bool ask(const QString &title, const QString &question, QWidget *parent = nullptr);

private:
    std::unique_ptr<Ui::QuestionDialog> ui;
};
