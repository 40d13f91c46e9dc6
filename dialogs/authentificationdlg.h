// The credentials dialog: account name, password and whether the settings file keeps the password.
#pragma once

#include "dialogs/optiondialog.h"

#include <memory>

class QLabel;
class SettingsStore;
namespace Ui {
class AuthentificationDlg;
}

class TAuthentificationDlg : public OptionDialog
{
    Q_OBJECT
public:
    // The caller shows it with exec(): QDialog::Accepted is OK, Rejected is Cancel.
    explicit TAuthentificationDlg(SettingsStore &store, QWidget *parent = nullptr);
    ~TAuthentificationDlg() override;

    // The explanatory label, which a caller may lengthen before showing the dialog.
    QLabel *LPlease() const;
    void appendToPrompt(const QString &text);

    // What the user is told when the password cannot be remembered.
    static QString tooLongToRemember();

private:
    void FormActivate() override;
    void OKClick();
    void BitBtn1Click();

    std::unique_ptr<Ui::AuthentificationDlg> ui;
};
