// The proxy dialog.
#include "proxydlg.h"

#include "ui_proxydlg.h"

#include "dialogs/dialoglook.h"
#include "settings/settingsstore.h"

// Edits the proxy switch and its three texts in the settings store. Showing the dialog copies the
// store into the controls, and the check box then decides whether the texts look enabled. OK
// writes the controls back and saves; Cancel leaves the store alone.
TProxyDlg::TProxyDlg(SettingsStore &store, QWidget *parent)
    : OptionDialog(store, QStringLiteral("Proxy"), parent)
    , ui(std::make_unique<Ui::ProxyDlg>())
{
    ui->setupUi(this);

    ui->Proxyhost->setAccessibleName(ui->Label1->text());
    ui->ProxyPort->setAccessibleName(ui->Label2->text());
    ui->Noproxyfor->setAccessibleName(ui->Label3->text());
    setUpButtons(ui->OKBtn, ui->CancelBtn, ui->helpbtn);

    connect(ui->UseProxy, &QCheckBox::toggled, this, &TProxyDlg::UseProxyClick);
    connect(ui->OKBtn, &QPushButton::clicked, this, &TProxyDlg::OKBtnClick);
    connect(ui->helpbtn, &QPushButton::clicked, this, &TProxyDlg::helpbtnClick);

    prepare(true);
}

// Defined here, where Ui::ProxyDlg is a complete type, as the unique_ptr needs to delete it.
TProxyDlg::~TProxyDlg() = default;

void TProxyDlg::execute(SettingsStore &store, QWidget *parent)
{
    OptionDialog::execute<TProxyDlg>(store, parent);
}

void TProxyDlg::FormActivate()
{
    ui->UseProxy->setChecked(m_store.UseProxy);
    ui->Proxyhost->setText(m_store.ProxyHost.toQString());
    ui->ProxyPort->setText(m_store.ProxyPort.toQString());
    ui->Noproxyfor->setText(m_store.NoProxyFor.toQString());
    // setChecked emits toggled only on a change, so this call sets the fields' look when the box
    // keeps its state.
    UseProxyClick();
}

void TProxyDlg::UseProxyClick()
{
    const bool use = ui->UseProxy->isChecked();
    for (QWidget *field : {ui->Proxyhost, ui->ProxyPort, ui->Noproxyfor})
        setEnabledLook(field, use);
}

void TProxyDlg::OKBtnClick()
{
    m_store.UseProxy = ui->UseProxy->isChecked();
    // The texts are stored even with the box unchecked, so switching the proxy off keeps them.
    m_store.ProxyHost = ShortString::fromQString(ui->Proxyhost->text());
    m_store.ProxyPort = ShortString::fromQString(ui->ProxyPort->text());
    m_store.NoProxyFor = ShortString::fromQString(ui->Noproxyfor->text());
    // A failed save has been reported; what OK stored stays in the store and the dialog closes.
    save();
    accept();
}

void TProxyDlg::helpbtnClick()
{
    showHelp();
}
