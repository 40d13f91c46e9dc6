// QuestionDialog: Yes or No, No by default.
#include "questiondialog.h"

#include "ui_questiondialog.h"

#include "dialogs/dialoglook.h"

#include <QPushButton>
#include <QStyle>

// Wires Yes to accept and No to reject, so the answer travels as the dialog's result code, which
// ask turns into a bool after running the box modally.
QuestionDialog::QuestionDialog(const QString &title, const QString &question, QWidget *parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::QuestionDialog>())
{
    ui->setupUi(this);
    setWindowTitle(title);
    ui->Question->setText(question);
    const int size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    ui->Picture->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(size));
    QPushButton *yes = ui->Buttons->button(QDialogButtonBox::Yes);
    QPushButton *no = ui->Buttons->button(QDialogButtonBox::No);
    yes->setObjectName(QStringLiteral("Yes"));
    no->setObjectName(QStringLiteral("No"));
    // Enter pressed at once answers No, since No is both the default button and the focused one.
    no->setDefault(true);
    no->setFocus();
    connect(yes, &QPushButton::clicked, this, &QDialog::accept);
    connect(no, &QPushButton::clicked, this, &QDialog::reject);
    prepareDialog(this, true);
}

QuestionDialog::~QuestionDialog() = default;

bool QuestionDialog::ask(const QString &title, const QString &question, QWidget *parent)
{
    QuestionDialog dialog(title, question, parent);
    centreOnScreen(&dialog);
    // Escape and the close box end in reject, so only Yes gives true.
    return dialog.exec() == QDialog::Accepted;
}
