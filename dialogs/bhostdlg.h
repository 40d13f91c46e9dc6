// The hotlist dialog: pick a bookmarked URL, add or remove one, and send the pick to the URL field.
#pragma once

#include "dialogs/optiondialog.h"

#include <memory>

class QLineEdit;
class QListWidgetItem;
class SettingsStore;
namespace Ui {
class BHostDlg;
}

class TBHostDlg : public OptionDialog
{
    Q_OBJECT
public:
    // `mainUrlField` is the main window's URL field: read when the dialog is shown, written by OK.
    TBHostDlg(SettingsStore &store, QLineEdit *mainUrlField, QWidget *parent = nullptr);
    ~TBHostDlg() override;

    // The menu command and the button: shows the dialog modally until OK closes it.
    static void execute(SettingsStore &store, QLineEdit *mainUrlField, QWidget *parent = nullptr);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormActivate() override;
    void ListURLClick();
    void ListURLDblClick(QListWidgetItem *item);
    void NewURLEnter();
    void BURLADDClick();
    void BURLOKClick();
    void BURLHELPClick();

    // Adds `text` after every entry that sorts before it or equal to it, so ties keep the order
    // in which they were added.
    QListWidgetItem *addSorted(const QString &text);
    // Removes the entry and leaves none selected.
    void removeEntry(int row);
    // Asks whether the entry is to go, and removes it when the answer is Yes.
    void removeAfterAsking(int row);
    // The first entry equal to `text` without regard to the case of A to Z; -1 when none.
    int findExact(const QString &text) const;

    std::unique_ptr<Ui::BHostDlg> ui;
    QLineEdit *m_mainUrlField;
};
