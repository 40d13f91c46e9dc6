// The equivalence dialog.
#include "equdlg.h"

#include "ui_equdlg.h"

#include "dialogs/dialoglook.h"
#include "settings/settingsstore.h"

TEquDlg::TEquDlg(SettingsStore &store, QWidget *parent)
    : OptionDialog(store, QStringLiteral("Equivalences"), parent)
    , ui(std::make_unique<Ui::EquDlg>())
{
    ui->setupUi(this);

    setWindowTitle(QStringLiteral("Equivalences configuration"));
    ui->CheckDef->setText(QStringLiteral("Define and use equivalence between URLs and files"));
    setHint(ui->CheckDef, QStringLiteral("Checked to define and use."));
    ui->Label1->setText(QStringLiteral("Directory absolute path (ended with slash)"));
    // Linux file names are case-sensitive, so the directory keeps the case typed.
    setHint(ui->EDirect, QStringLiteral("Type directory, created if not existing."));
    ui->Label2->setText(QStringLiteral("URL (ended with slash)"));
    setHint(ui->EURL, QStringLiteral("Type URL"));
    ui->OK1->setText(QStringLiteral("OK"));
    setHint(ui->OK1, QStringLiteral("Validate changes"));
    ui->Cncl2->setText(QStringLiteral("Cancel"));
    setHint(ui->Cncl2, QStringLiteral("Cancel all changes"));
    ui->hlp->setText(QStringLiteral("&Help"));
    setHint(ui->hlp, QStringLiteral("Need Help ?"));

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
    ui->EDirect->setText(m_store.Absolute.toQString());
    ui->EURL->setText(m_store.EquivalenceURL.toQString());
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
    m_store.Absolute = ShortString::fromQString(ui->EDirect->text());
    m_store.EquivalenceURL = ShortString::fromQString(ui->EURL->text());
    // A failed save has been reported; what OK stored stays in the store and the dialog closes.
    save();
    accept();
}

void TEquDlg::hlpClick()
{
    showHelp();
}
