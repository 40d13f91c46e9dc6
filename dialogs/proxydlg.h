// The proxy dialog: whether requests go through a proxy, which one, and the hosts reached without
// it.
#pragma once

#include <QDialog>

#include <memory>

class SettingsStore;
namespace Ui {
class ProxyDlg;
}

class TProxyDlg : public QDialog
{
    Q_OBJECT
public:
    explicit TProxyDlg(SettingsStore &store, QWidget *parent = nullptr);
    ~TProxyDlg() override;

    // The menu command: shows the dialog modally and destroys it when it closes.
    static void execute(SettingsStore &store, QWidget *parent = nullptr);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void FormActivate();
    void UseProxyClick();
    void OKBtnClick();
    void helpbtnClick();

    std::unique_ptr<Ui::ProxyDlg> ui;
    SettingsStore &m_store;
};
