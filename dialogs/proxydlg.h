// The proxy dialog: whether requests go through a proxy, which one, and the hosts reached without
// it.
#pragma once

#include "dialogs/optiondialog.h"

#include <memory>

class SettingsStore;
namespace Ui {
class ProxyDlg;
}

class TProxyDlg : public OptionDialog
{
    Q_OBJECT
public:
    explicit TProxyDlg(SettingsStore &store, QWidget *parent = nullptr);
    ~TProxyDlg() override;

    // The menu command: shows the dialog modally and destroys it when it closes.
    static void execute(SettingsStore &store, QWidget *parent = nullptr);

private:
    void FormActivate() override;
    void UseProxyClick();
    void OKBtnClick();
    void helpbtnClick();

    std::unique_ptr<Ui::ProxyDlg> ui;
};
