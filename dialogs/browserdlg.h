// The browser and editor dialog: the programs started to view and to edit a page.
#pragma once

#include "dialogs/optiondialog.h"

#include <memory>

class QFileDialog;
class QLineEdit;
class SettingsStore;
namespace Ui {
class BrowserDlg;
}

class TBrowserDlg : public OptionDialog
{
    Q_OBJECT
public:
    explicit TBrowserDlg(SettingsStore &store, QWidget *parent = nullptr);
    ~TBrowserDlg() override;

    // The menu command: shows the dialog modally and destroys it when it closes.
    static void execute(SettingsStore &store, QWidget *parent = nullptr);

    // The one file-open dialog of both Browse buttons.
    QFileDialog *OpenDialog1() const { return m_openDialog; }

    // A picked program as the setting holds it: the setting is split into words when the program
    // is started, so a path that would split is quoted.
    static QString programSetting(const QString &path);

private:
    void FormActivate() override;
    void BrwBrowse1Click();
    void BrwEdit1Click();
    void OKClick();
    void HelpBtnClick();
    void pickProgram(const QString &title, QLineEdit *field);

    std::unique_ptr<Ui::BrowserDlg> ui;
    QFileDialog *m_openDialog;
    QString m_lastPick;
};
