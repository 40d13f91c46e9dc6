// The equivalence dialog: the local directory and the URL prefix that stand for each other.
#pragma once

#include <QDialog>

#include <memory>

class SettingsStore;
namespace Ui {
class EquDlg;
}

class TEquDlg : public QDialog
{
    Q_OBJECT
public:
    explicit TEquDlg(SettingsStore &store, QWidget *parent = nullptr);
    ~TEquDlg() override;

    // The menu command: shows the dialog modally and destroys it when it closes.
    static void execute(SettingsStore &store, QWidget *parent = nullptr);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void FormActivate();
    void CheckDefClick();
    void OK1Click();
    void hlpClick();

    std::unique_ptr<Ui::EquDlg> ui;
    SettingsStore &m_store;
};
