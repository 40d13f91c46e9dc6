// The proxy dialog.
#include "proxydlg.h"

#include "ui_proxydlg.h"

#include "dialogs/dialoglook.h"
#include "settings/settingsstore.h"

TProxyDlg::TProxyDlg(SettingsStore &store, QWidget *parent)
    : OptionDialog(store, QStringLiteral("Proxy"), parent)
    , ui(std::make_unique<Ui::ProxyDlg>())
{
    ui->setupUi(this);

    setWindowTitle(QStringLiteral("Proxy configuration"));
    ui->UseProxy->setText(QStringLiteral("Define and use a Proxy"));
    setHint(ui->UseProxy, QStringLiteral("Check to define and use proxy"));
    ui->Label1->setText(QStringLiteral("Proxy hostname or IP address"));
    setHint(ui->Proxyhost,
            QStringLiteral("Type proxy address or IP address (for example proxy.example.com)"));
    ui->Label2->setText(QStringLiteral("Proxy port"));
    setHint(ui->ProxyPort, QStringLiteral("Type proxy Port (In the most of case 80)"));
    ui->Label3->setText(QStringLiteral("No proxy for"));
    setHint(ui->Noproxyfor, QStringLiteral("List of servers that don't use proxy. Example : "
                                           "192.168.1.10,*.example.com,intra*.example.org"));
    ui->OKBtn->setText(QStringLiteral("OK"));
    setHint(ui->OKBtn, QStringLiteral("Validate yours choices"));
    ui->CancelBtn->setText(QStringLiteral("Cancel"));
    setHint(ui->CancelBtn, QStringLiteral("Cancel changes"));
    ui->helpbtn->setText(QStringLiteral("&Help"));
    setHint(ui->helpbtn, QStringLiteral("You need help click here"));

    ui->Proxyhost->setAccessibleName(ui->Label1->text());
    ui->ProxyPort->setAccessibleName(ui->Label2->text());
    ui->Noproxyfor->setAccessibleName(ui->Label3->text());
    setUpButtons(ui->OKBtn, ui->CancelBtn, ui->helpbtn);

    connect(ui->UseProxy, &QCheckBox::toggled, this, &TProxyDlg::UseProxyClick);
    connect(ui->OKBtn, &QPushButton::clicked, this, &TProxyDlg::OKBtnClick);
    connect(ui->helpbtn, &QPushButton::clicked, this, &TProxyDlg::helpbtnClick);

    prepare(true);
}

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
