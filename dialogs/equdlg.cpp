// The equivalence dialog.
#include "equdlg.h"

#include "ui_equdlg.h"

#include "dialogs/dialoglook.h"
#include "dialogs/storedtext.h"
#include "settings/settingsstore.h"

TEquDlg::TEquDlg(SettingsStore &store, QWidget *parent)
    : OptionDialog(store, QStringLiteral("Equivalences"), parent)
    , ui(std::make_unique<Ui::EquDlg>())
{
    ui->setupUi(this);

    // Linux file names are case-sensitive, so the directory keeps the case typed.
    ui->EDirect->setAccessibleName(ui->Label1->text());
    ui->EURL->setAccessibleName(ui->Label2->text());
    setUpButtons(ui->OK1, ui->Cncl2, ui->hlp);

    connect(ui->CheckDef, &QCheckBox::toggled, this, &TEquDlg::CheckDefClick);
    connect(ui->OK1, &QPushButton::clicked, this, &TEquDlg::OK1Click);
    connect(ui->hlp, &QPushButton::clicked, this, &TEquDlg::hlpClick);

    prepare(false);
}

TEquDlg::~TEquDlg() = default;

void TEquDlg::execute(SettingsStore &store, QWidget *parent)
{
    OptionDialog::execute<TEquDlg>(store, parent);
}

void TEquDlg::FormActivate()
{
    ui->CheckDef->setChecked(m_store.UseEquivalence);
    ui->EDirect->setText(QString::fromUtf8(m_store.Absolute));
    ui->EURL->setText(QString::fromUtf8(m_store.EquivalenceURL));
    CheckDefClick();
}

void TEquDlg::CheckDefClick()
{
    const bool use = ui->CheckDef->isChecked();
    for (QWidget *field : {ui->EDirect, ui->EURL})
        setEnabledLook(field, use);
}

void TEquDlg::OK1Click()
{
    m_store.UseEquivalence = ui->CheckDef->isChecked();
    // Whole, however long: the names computed with them refuse a prefix over 255 bytes.
    m_store.Absolute = storedText(ui->EDirect->text(), m_store.Absolute);
    m_store.EquivalenceURL = storedText(ui->EURL->text(), m_store.EquivalenceURL);
    // A failed save has been reported; what OK stored stays in the store and the dialog closes.
    save();
    accept();
}

void TEquDlg::hlpClick()
{
    showHelp();
}
