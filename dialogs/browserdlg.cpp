// The browser and editor dialog.
#include "browserdlg.h"

#include "ui_browserdlg.h"

#include "dialogs/dialoglook.h"
#include "settings/settingsstore.h"

#include <QFileDialog>
#include <QProcess>

// Lets the user type the browser and editor commands or pick them in a file dialog. FormActivate
// fills both fields from the store, and the fields go back only when OKClick writes them there,
// saves and closes. Both Browse buttons run pickProgram, which shares one file dialog and the last
// picked path between them and quotes the pick through programSetting where needed.
TBrowserDlg::TBrowserDlg(SettingsStore &store, QWidget *parent)
    : OptionDialog(store, QStringLiteral("Edit_Hostlist"), parent)
    , ui(std::make_unique<Ui::BrowserDlg>())
    , m_openDialog(new QFileDialog(this))
{
    ui->setupUi(this);

    ui->LBrowser->setAccessibleName(ui->Label1->text());
    ui->LEditor->setAccessibleName(ui->Label2->text());
    // describeByHints keeps a description that is already set, so these labels win over the
    // buttons' tooltips.
    ui->BrwBrowse1->setAccessibleDescription(ui->Label1->text());
    ui->BrwEdit1->setAccessibleDescription(ui->Label2->text());
    setUpButtons(ui->OK, ui->Cancel, ui->HelpBtn);

    // Programs here carry no extension, so the one filter shows every file.
    m_openDialog->setObjectName(QStringLiteral("OpenDialog1"));
    m_openDialog->setOption(QFileDialog::DontUseNativeDialog);
    m_openDialog->setAcceptMode(QFileDialog::AcceptOpen);
    m_openDialog->setFileMode(QFileDialog::ExistingFile);
    m_openDialog->setNameFilter(QStringLiteral("Exec (*)"));

    connect(ui->BrwBrowse1, &QPushButton::clicked, this, &TBrowserDlg::BrwBrowse1Click);
    connect(ui->BrwEdit1, &QPushButton::clicked, this, &TBrowserDlg::BrwEdit1Click);
    connect(ui->OK, &QPushButton::clicked, this, &TBrowserDlg::OKClick);
    connect(ui->HelpBtn, &QPushButton::clicked, this, &TBrowserDlg::HelpBtnClick);

    prepare(false);
}

TBrowserDlg::~TBrowserDlg() = default;

void TBrowserDlg::execute(SettingsStore &store, QWidget *parent)
{
    OptionDialog::execute<TBrowserDlg>(store, parent);
}

QString TBrowserDlg::programSetting(const QString &path)
{
    // The path stays bare only if splitting gives it back as one word: /usr/bin/vi does, while
    // /opt/My App/run yields two and is quoted.
    if (QProcess::splitCommand(path) == QStringList{path})
        return path;
    // Within quotes, three quotes stand for one.
    QString inner = path;
    inner.replace(QLatin1Char('"'), QStringLiteral("\"\"\""));
    // With the outer quotes added, a"b ends up as "a"""b".
    return QLatin1Char('"') + inner + QLatin1Char('"');
}

void TBrowserDlg::FormActivate()
{
    ui->OK->setFocus();
    ui->LEditor->setText(m_store.Editor.toQString());
    ui->LBrowser->setText(m_store.Browser.toQString());
}

void TBrowserDlg::BrwBrowse1Click()
{
    pickProgram(QStringLiteral("HTML Browser"), ui->LBrowser);
}

void TBrowserDlg::BrwEdit1Click()
{
    pickProgram(QStringLiteral("HTML Editor"), ui->LEditor);
}

void TBrowserDlg::pickProgram(const QString &title, QLineEdit *field)
{
    m_openDialog->setWindowTitle(title);
    // m_lastPick is the plain path, not the quoted setting, since selectFile needs a real file
    // name.
    if (!m_lastPick.isEmpty())
        m_openDialog->selectFile(m_lastPick);
    // Cancelling leaves the field and the remembered pick as they were.
    if (m_openDialog->exec() != QDialog::Accepted || m_openDialog->selectedFiles().isEmpty())
        return;
    m_lastPick = m_openDialog->selectedFiles().first();
    field->setText(programSetting(m_lastPick));
}

void TBrowserDlg::OKClick()
{
    m_store.Editor = ShortString::fromQString(ui->LEditor->text());
    m_store.Browser = ShortString::fromQString(ui->LBrowser->text());
    // A failed save has been reported; what OK stored stays in the store and the dialog closes.
    save();
    accept();
}

void TBrowserDlg::HelpBtnClick()
{
    showHelp();
}
