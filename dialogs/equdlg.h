// The equivalence dialog: the local directory and the URL prefix that stand for each other.
#pragma once

#include "dialogs/optiondialog.h"

#include <memory>

class SettingsStore;
namespace Ui {
class EquDlg;
}

class TEquDlg : public OptionDialog
{
    Q_OBJECT
public:
    explicit TEquDlg(SettingsStore &store, QWidget *parent = nullptr);
    ~TEquDlg() override;

    // The menu command: shows the dialog modally and destroys it when it closes.
    static void execute(SettingsStore &store, QWidget *parent = nullptr);

private:
    void FormActivate() override;
    void CheckDefClick();
    void OK1Click();
    void hlpClick();

    std::unique_ptr<Ui::EquDlg> ui;
};
