// The secure connections dialog.
#include "secureconnectionsdialog.h"

#include "ui_secureconnectionsdialog.h"

#include "dialogs/dialoglook.h"
#include "settings/settingsstore.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

SecureConnectionsDialog::SecureConnectionsDialog(SettingsStore &store, QWidget *parent)
    : OptionDialog(store, QStringLiteral("Secure_Connections"), parent)
    , ui(std::make_unique<Ui::SecureConnectionsDialog>())
    , m_fileDialog(std::make_unique<QFileDialog>(this))
{
    ui->setupUi(this);
    // Where a relative name leads, and where the setting is kept.
    ui->Note->setText(
        QStringLiteral("A name not starting with / is taken from the settings file's folder:\n") +
        QFileInfo(m_store.iniPath()).absolutePath() +
        QStringLiteral("\nThe file is read at the next https:// transfer."));
    setUpButtons(ui->OKBtn, ui->CancelBtn, ui->HelpBtn);

    m_fileDialog->setObjectName(QStringLiteral("CAFileDialog"));
    m_fileDialog->setWindowTitle(QStringLiteral("CA file"));
    m_fileDialog->setOption(QFileDialog::DontUseNativeDialog);
    m_fileDialog->setAcceptMode(QFileDialog::AcceptOpen);
    m_fileDialog->setFileMode(QFileDialog::ExistingFile);
    m_fileDialog->setNameFilters(
        {QStringLiteral("Certificates (*.pem *.crt *.cer)"), QStringLiteral("All files (*)")});

    connect(ui->BrowseCA, &QPushButton::clicked, this, &SecureConnectionsDialog::browse);
    connect(ui->OKBtn, &QPushButton::clicked, this, &SecureConnectionsDialog::ok);
    connect(ui->HelpBtn, &QPushButton::clicked, this, &SecureConnectionsDialog::showHelp);
    prepare(true);
}

SecureConnectionsDialog::~SecureConnectionsDialog() = default;

void SecureConnectionsDialog::execute(SettingsStore &store, QWidget *parent)
{
    OptionDialog::execute<SecureConnectionsDialog>(store, parent);
}

void SecureConnectionsDialog::FormActivate()
{
    ui->CAFile->setText(m_store.CAFile.toQString());
}

void SecureConnectionsDialog::browse()
{
    // Opens where the file named is, or in the settings file's folder.
    const QString named = ui->CAFile->text().trimmed();
    const QFileInfo current(named.isEmpty() || !QFileInfo(named).isRelative()
                                ? named
                                : QFileInfo(m_store.iniPath()).absoluteDir().filePath(named));
    m_fileDialog->setDirectory(!named.isEmpty() && current.absoluteDir().exists()
                                   ? current.absolutePath()
                                   : QFileInfo(m_store.iniPath()).absolutePath());
    if (!named.isEmpty())
        m_fileDialog->selectFile(current.fileName());
    if (m_fileDialog->exec() != QDialog::Accepted || m_fileDialog->selectedFiles().isEmpty())
        return;
    ui->CAFile->setText(QFileInfo(m_fileDialog->selectedFiles().first()).absoluteFilePath());
}

void SecureConnectionsDialog::ok()
{
    // Blanks around a name read back as trimmed from the settings file: stored without them.
    m_store.CAFile = ShortString::fromQString(ui->CAFile->text().trimmed());
    // A failed save has been reported; what OK stored stays in the store and the dialog closes.
    save();
    accept();
}
