// The main window: start-up, the log panel, the resize rules, the menu, help and shutdown.
#include "sitelarkdlg.h"

#include "buttonpictures.h"
#include "ui_sitelarkdlg.h"

#include "about/aboutbox.h"
#include "about/aboutpictures.h"
#include "dialogs/authentificationdlg.h"
#include "dialogs/bhostdlg.h"
#include "dialogs/browserdlg.h"
#include "dialogs/dialoglook.h"
#include "dialogs/equdlg.h"
#include "dialogs/proxydlg.h"
#include "dialogs/secureconnectionsdialog.h"
#include "mail/sendmaildlg.h"
#include "shared/dirpath.h"
#include "transfer/transfernames.h"

#include "platform/core/exception.h"
#include "platform/core/windowmessage.h"
#include "platform/desktop/application.h"
#include "platform/desktop/helpengine.h"
#include "platform/desktop/winexec.h"
#include "platform/files/paths.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>

#include <cmath>

namespace {

enum Message
{
    ShowLogPanelMessage = 1028,
    HideLogPanelMessage = 1029,
};

QFont arial(int pixels)
{
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(pixels);
    return font;
}

} // namespace

TSitelarkDlg::TSitelarkDlg(const QString &programPath, QWidget *parent)
    : QMainWindow(parent)
    , m_ui(std::make_unique<Ui::TSitelarkDlg>())
{
    m_ui->setupUi(this);
    m_logView = std::make_unique<MemoLogView>(m_ui->Memo1);
    m_log = std::make_unique<TransferLog>(m_logView.get());
    m_keyring = std::make_unique<KeyringStore>();
    m_credentials = std::make_unique<CredentialsSource>(m_keyring.get());
    m_keeper = std::make_unique<CredentialsKeeper>(m_settings, *m_credentials);
    connect(m_credentials.get(), &CredentialsSource::notice, this,
            &TSitelarkDlg::credentialsNotice);
    // The keyring refused a password after the dialog had saved the file without it.
    connect(m_keeper.get(), &CredentialsKeeper::saveNeeded, this,
            [this] { reportErrors([this] { m_settings.SaveSettings(); }); });
    m_transfers = std::make_unique<TransferController>(m_settings, *m_log, this);
    m_transfers->setCredentialsSource(m_credentials.get());
    // One paint a frame: the log's new lines reach the widget in the same pass.
    connect(m_transfers.get(), &TransferController::repaintDue, this, [this] {
        m_log->flush();
        update();
    });
    connect(m_transfers.get(), &TransferController::lockChanged, this, &TSitelarkDlg::showLocked);
    connect(m_transfers.get(), &TransferController::statusChanged, this,
            [this](const QString &text) {
                setStatusText(text);
                m_ui->Status->repaint();
            });
    connect(m_transfers.get(), &TransferController::needsCredentials, this,
            [this](const TransferCredentialsQuestion &question) {
                m_transfers->credentialsAnswered(askCredentials(question));
            });
    m_ui->Pcomment->installEventFilter(this);
    FormCreate(programPath.isEmpty() ? QCoreApplication::applicationFilePath() : programPath);
}

TSitelarkDlg::~TSitelarkDlg()
{
    FormDestroy();
}

QFileDialog &TSitelarkDlg::openDialog()
{
    if (!OpenDialog1) {
        OpenDialog1 = std::make_unique<QFileDialog>(this);
        OpenDialog1->setOption(QFileDialog::DontUseNativeDialog);
        OpenDialog1->setNameFilters(
            {QStringLiteral("HTML (*.htm *.html)"), QStringLiteral("All files (*)")});
        OpenDialog1->setFileMode(QFileDialog::AnyFile); // a name to receive into need not exist yet
        OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
        OpenDialog1->setOption(QFileDialog::DontConfirmOverwrite);
    }
    return *OpenDialog1;
}

void TSitelarkDlg::FormCreate(const QString &programPath)
{
    Ui::TSitelarkDlg &ui = *m_ui;
    applyFonts();
    applyPictures();
    applyAccessibility();
    applyDesktopConventions();
    m_progressBar = std::make_unique<TransferProgressBar>(ui.Panel1);
    connect(m_transfers.get(), &TransferController::progress, m_progressBar.get(),
            &TransferProgressBar::setCounts);

    connectCommands();

    // The hotlist lives in the store, created empty before the first load.
    m_settings.Hostlist.clear();

    // Beside the program, or for a package's program in the user's config and the share folder.
    const ProgramFiles files = programFiles(programPath);
    m_iniPath = files.settings;
    m_helpPath = files.help;

    if (!QFileInfo::exists(m_helpPath)) {
        QMessageBox box(QMessageBox::NoIcon, extractFileName(programPath),
                        m_helpPath +
                            QStringLiteral("don't exist\n\rMust be in application directory"),
                        QMessageBox::Ok);
        box.setObjectName(QStringLiteral("MissingHelp"));
        box.exec();
    }
    HelpEngine::instance().setHelpFile(m_helpPath);

    provideSettings(files); // a failed copy shows at the first save, which says why
    m_settings = SettingsStore(m_iniPath, PasswordCipher(PasswordCipher::keyFromFile(files.key)));
    m_settings.LoadSettings();
    m_keeper->start();

    setOuterSize(startSize()); // again once shown, and when the frame is known
    ui.BHostList->setFocus();
}

void TSitelarkDlg::connectCommands()
{
    Ui::TSitelarkDlg &ui = *m_ui;
    connect(ui.Quit1, &QAction::triggered, this, [this] { Quit1Click(); });
    connect(ui.Log, &QAction::triggered, this, [this] { LogClick(); });
    connect(ui.HelpIndex1, &QAction::triggered, this, [this] { HelpIndex1Click(); });
    connect(ui.AboutSITElark2, &QAction::triggered, this, [this] { AboutSITElark2Click(); });
    const auto onTrigger = [this](QAction *action, void (TSitelarkDlg::*handler)()) {
        connect(action, &QAction::triggered, this,
                [this, handler] { reportErrors([this, handler] { (this->*handler)(); }); });
    };
    onTrigger(ui.Proxies1, &TSitelarkDlg::Proxies1Click);
    onTrigger(ui.Equivalences1, &TSitelarkDlg::Equivalences1Click);
    onTrigger(ui.Hostlist1, &TSitelarkDlg::BHostListClick);
    onTrigger(ui.BrowserandEditor1, &TSitelarkDlg::BrowserandEditor1Click);
    onTrigger(ui.Authentifition1, &TSitelarkDlg::Authentifition1Click);
    onTrigger(ui.SecureConnections1, &TSitelarkDlg::SecureConnections1Click);
    onTrigger(ui.MailBugs1, &TSitelarkDlg::MailBugs1Click);
    onTrigger(ui.PublishSite1, &TSitelarkDlg::PublishSite1Click);
    const auto onClick = [this](QPushButton *button, void (TSitelarkDlg::*handler)()) {
        connect(button, &QPushButton::clicked, this,
                [this, handler] { reportErrors([this, handler] { (this->*handler)(); }); });
    };
    onClick(ui.SendURL, &TSitelarkDlg::SendURLClick);
    onClick(ui.ReceiveURL, &TSitelarkDlg::ReceiveURLClick);
    onClick(ui.Busy, &TSitelarkDlg::BusyClick);
    onClick(ui.BComputeLocal, &TSitelarkDlg::BComputeLocalClick);
    onClick(ui.BComputeURL, &TSitelarkDlg::BComputeURLClick);
    onClick(ui.BrwBrowse1, &TSitelarkDlg::BrwBrowse1Click);
    onClick(ui.BviewLocal, &TSitelarkDlg::BviewLocalClick);
    onClick(ui.BEditLocal, &TSitelarkDlg::BEditLocalClick);
    onClick(ui.BViewURL, &TSitelarkDlg::BViewURLClick);
    onClick(ui.BHostList, &TSitelarkDlg::BHostListClick);
    ui.Log->setCheckable(true);
}

void TSitelarkDlg::applyFonts()
{
    Ui::TSitelarkDlg &ui = *m_ui;
    QFont system = font();
    system.setPixelSize(14);
    setFont(system);
    for (QWidget *label : std::initializer_list<QWidget *>{ui.Label1, ui.Label2}) {
        label->setFont(arial(15));
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, Qt::black);
        label->setPalette(palette);
    }
    ui.TLocal->setFont(arial(15));
    ui.TUrl->setFont(arial(15));
    ui.Pcomment->setFont(arial(15));
    ui.Memo1->setFont(arial(12));
    ui.Busy->setFont(arial(12));
    for (QPushButton *button : {ui.BEditLocal, ui.BrwBrowse1, ui.BviewLocal, ui.BComputeLocal,
                                ui.BViewURL, ui.BHostList, ui.BComputeURL})
        button->setFont(arial(13));
    QPalette memo = ui.Memo1->palette();
    memo.setColor(QPalette::Base, memo.color(QPalette::Button));
    ui.Memo1->setPalette(memo);
}

void TSitelarkDlg::applyPictures()
{
    Ui::TSitelarkDlg &ui = *m_ui;
    ui.ReceiveURL->setIcon(Pictures::arrow(Pictures::Up));
    ui.SendURL->setIcon(Pictures::arrow(Pictures::Down));
    ui.Busy->setIcon(Pictures::lamp());
    ui.BEditLocal->setIcon(Pictures::glyph(Pictures::Edit));
    ui.BviewLocal->setIcon(Pictures::glyph(Pictures::View));
    ui.BViewURL->setIcon(Pictures::glyph(Pictures::View));
    ui.BrwBrowse1->setIcon(Pictures::glyph(Pictures::Browse));
    ui.BComputeLocal->setIcon(Pictures::glyph(Pictures::Compute));
    ui.BComputeURL->setIcon(Pictures::glyph(Pictures::Compute));
    ui.BHostList->setIcon(Pictures::glyph(Pictures::HotList));
    setWindowIcon(QIcon(sitelarkIcon()));
}

void TSitelarkDlg::applyAccessibility()
{
    Ui::TSitelarkDlg &ui = *m_ui;
    ui.Label1->setBuddy(ui.TLocal);
    ui.Label2->setBuddy(ui.TUrl);
    describeByHints(this);
}

void TSitelarkDlg::applyDesktopConventions()
{
    Ui::TSitelarkDlg &ui = *m_ui;
    ui.HelpIndex1->setShortcut(QKeySequence::HelpContents);
    // Spelt out: the standard Quit binding is empty under some platform themes.
    ui.Quit1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    applyKeys();
    setWindowIcon(QIcon::fromTheme(QStringLiteral("sitelark"), windowIcon()));
}

void TSitelarkDlg::applyKeys()
{
    Ui::TSitelarkDlg &ui = *m_ui;
    ui.ReceiveURL->setShortcut(QKeySequence(Qt::ALT | Qt::Key_R));
    ui.SendURL->setShortcut(QKeySequence(Qt::ALT | Qt::Key_S));
    // Enter in the URL field repeats the direction last used; a receive at first.
    connect(ui.TUrl, &QLineEdit::returnPressed, this,
            [this] { (m_lastSent ? m_ui->SendURL : m_ui->ReceiveURL)->click(); });
    m_escape = std::make_unique<QShortcut>(QKeySequence(Qt::Key_Escape), this);
    connect(m_escape.get(), &QShortcut::activated, this, [this] {
        if (m_transfers->running())
            m_ui->Busy->click();
    });
}

bool TSitelarkDlg::event(QEvent *event)
{
    // The first activation only; dialogs closing or switching applications do not count. A
    // window system without a window manager may never activate the window, so the first
    // show stands in for it.
    if (!m_activated && event->type() == QEvent::WindowActivate) {
        m_activated = true;
        FormActivate();
    }
    if (event->type() == QEvent::Show && !m_placed) {
        m_placed = true;
        place();
    }
    // The frame shows up as the window is moved, activated or exposed, whichever the window
    // manager does after framing it.
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::WindowActivate:
    case QEvent::ActivationChange:
    case QEvent::Expose:
        if (m_placed)
            frameMayBeKnown();
        break;
    default:
        break;
    }
    if (!m_activated && event->type() == QEvent::Show) {
        QTimer::singleShot(0, this, [this] {
            if (!m_activated) {
                m_activated = true;
                FormActivate();
            }
        });
    }
    return QMainWindow::event(event);
}

QSize TSitelarkDlg::startSize() const
{
    int width = std::max(494, m_settings.WindowWidth);
    int height =
        m_settings.Log && m_settings.WindowLogHeight > 0 ? m_settings.WindowLogHeight : 339;
    // A size remembered from a larger screen still fits this one.
    if (const QScreen *screen = this->screen()) {
        const QSize room = screen->availableGeometry().size();
        width = std::min(width, std::max(494, room.width()));
        height = std::min(height, std::max(320, room.height()));
    }
    return {width, height};
}

void TSitelarkDlg::place()
{
    setOuterSize(startSize());
    if (const QScreen *screen = this->screen())
        move(screen->availableGeometry().center() - frameGeometry().center() + pos());
}

void TSitelarkDlg::frameMayBeKnown()
{
    // The window manager reports the frame after the window is shown: the size rules (they speak
    // of the outer size) and the place are applied again once it is known, or the first window
    // would stand a caption taller than the rules allow until the first resize.
    const QSize frame = frameGeometry().size() - size();
    if (frame == m_frame)
        return;
    const bool first = m_frame.isNull();
    m_frame = frame;
    if (first)
        place();
    else
        FormResize();
}

int TSitelarkDlg::logMinimumHeight() const
{
    // Ten lines of the log's font, its margins and its horizontal scroll bar, under the 280
    // pixels the rules keep above the bottom panel.
    const QPlainTextEdit *memo = m_ui->Memo1;
    const int lines = 10 * QFontMetrics(memo->font()).lineSpacing();
    const int margins =
        2 * int(std::ceil(memo->document()->documentMargin())) + 2 * memo->frameWidth();
    return 280 + lines + margins + memo->horizontalScrollBar()->sizeHint().height();
}

void TSitelarkDlg::FormActivate()
{
    Ui::TSitelarkDlg &ui = *m_ui;
    m_shownURL = QString::fromUtf8(m_settings.URL);
    m_shownLocal = QString::fromUtf8(m_settings.Local);
    ui.TUrl->setText(m_shownURL);
    ui.TLocal->setText(m_shownLocal);
    ui.Log->setChecked(m_settings.Log);
    postMessage(this, ShowLogPanelMessage);
    if (!ui.Log->isChecked())
        postMessage(this, HideLogPanelMessage);
    ui.Busy->hide();
}

void TSitelarkDlg::customEvent(QEvent *event)
{
    if (event->type() != WindowMessage::eventType())
        return QMainWindow::customEvent(event);
    switch (static_cast<WindowMessage *>(event)->number()) {
    case ShowLogPanelMessage:
        ShowLogPanel();
        break;
    case HideLogPanelMessage:
        HideLogPanel();
        break;
    default:
        break;
    }
}

void TSitelarkDlg::setMemoFills(bool fills)
{
    QPlainTextEdit *memo = m_ui->Memo1;
    m_memoFills = fills;
    const auto policy = fills ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
    memo->setHorizontalScrollBarPolicy(policy);
    memo->setVerticalScrollBarPolicy(policy);
    memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    memo->setGeometry(fills ? m_ui->Pcomment->rect() : QRect(1, 32, 484, 19));
}

bool TSitelarkDlg::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_ui->Pcomment && event->type() == QEvent::Resize && m_memoFills)
        m_ui->Memo1->setGeometry(m_ui->Pcomment->rect());
    return QMainWindow::eventFilter(watched, event);
}

void TSitelarkDlg::ShowLogPanel()
{
    setMemoFills(true);
    m_ui->Memo1->show();
    m_ui->Status->hide();
    repaint();
}

void TSitelarkDlg::HideLogPanel()
{
    m_ui->Memo1->hide();
    m_ui->Status->show();
    setMemoFills(false);
    repaint();
}

void TSitelarkDlg::LogClick()
{
    Ui::TSitelarkDlg &ui = *m_ui;
    if (m_settings.Log)
        m_settings.WindowLogHeight = outerSize().height(); // shown again at that height
    m_settings.Log = !m_settings.Log;
    ui.Log->setChecked(m_settings.Log);
    // A save that fails is reported, but the panel still follows the menu's check mark.
    QString failure;
    try {
        m_settings.SaveSettings();
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    m_log->clear();
    m_log->flush();
    ui.Memo1->setVisible(m_settings.Log);
    ui.Status->setVisible(!m_settings.Log);
    setMemoFills(true);
    // The log shown takes the height it had, ten lines at least; hidden, the rules' 320.
    if (m_settings.Log)
        setOuterSize(outerSize().width(), std::max(m_settings.WindowLogHeight, logMinimumHeight()));
    FormResize();
    if (!failure.isEmpty())
        Application::showErrorReport(failure);
}

// ---- Dialog commands: each dialog reads and writes the store itself ----

void TSitelarkDlg::Proxies1Click()
{
    TProxyDlg::execute(m_settings, this);
}

void TSitelarkDlg::Equivalences1Click()
{
    TEquDlg::execute(m_settings, this);
}

void TSitelarkDlg::BHostListClick()
{
    TBHostDlg::execute(m_settings, m_ui->TUrl, this);
}

void TSitelarkDlg::BrowserandEditor1Click()
{
    TBrowserDlg::execute(m_settings, this);
}

void TSitelarkDlg::Authentifition1Click()
{
    TAuthentificationDlg dialog(m_settings, this);
    execCredentialsDialog(dialog, std::nullopt);
}

int TSitelarkDlg::execCredentialsDialog(TAuthentificationDlg &dialog,
                                        const std::optional<QString> &realm)
{
    m_keeper->beforeDialog(realm);
    connect(&dialog, &TAuthentificationDlg::confirming, m_keeper.get(),
            &CredentialsKeeper::confirming);
    return dialog.exec();
}

void TSitelarkDlg::credentialsNotice(const QString &line)
{
    m_log->add(line);
    m_log->flush();
}

void TSitelarkDlg::SecureConnections1Click()
{
    SecureConnectionsDialog::execute(m_settings, this);
}

void TSitelarkDlg::AboutSITElark2Click()
{
    TAboutBox::execute(this, m_iniPath);
}

void TSitelarkDlg::MailBugs1Click()
{
    TSendMailDlg::execute(m_settings, this);
}

void TSitelarkDlg::PublishSite1Click()
{
    if (!m_publishDialog) {
        m_publishDialog =
            std::make_unique<PublishDialog>(m_settings, *m_credentials, *m_keeper, this);
        PublishDialog &dialog = *m_publishDialog;
        dialog.setWindowTransferRunning(m_locked);
        connect(&dialog, &PublishDialog::logReset, this, [this] { m_log->clear(); });
        connect(&dialog, &PublishDialog::logLine, this, &TSitelarkDlg::publishLine);
        connect(&dialog, &PublishDialog::publishingChanged, this,
                &TSitelarkDlg::enableTransferButtons);
    }
    m_publishDialog->present();
}

void TSitelarkDlg::publishLine(const QString &line)
{
    // The log catches up on its timer: a run may end a thousand pages a second.
    m_log->add(line);
    if (!m_settings.Log)
        setStatusText(line);
}

void TSitelarkDlg::HelpIndex1Click()
{
    HelpEngine::instance().showTopic(QStringLiteral("INDEX"));
}

QSize TSitelarkDlg::outerSize() const
{
    return frameGeometry().size();
}

void TSitelarkDlg::setOuterSize(int width, int height)
{
    const QSize frame = frameGeometry().size() - size();
    resize(width - frame.width(), height - frame.height());
}

void TSitelarkDlg::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    FormResize();
}

void TSitelarkDlg::FormResize()
{
    Ui::TSitelarkDlg &ui = *m_ui;
    int width = outerSize().width();
    int height = outerSize().height();
    if (height < 310)
        height = 310;
    // The log shown gets ten lines at least: at the designed height it showed one.
    if (m_settings.Log)
        height = std::max(height, logMinimumHeight());
    // Panel1 fills what Pcomment leaves through the layout, so only Pcomment is sized here. With
    // the log hidden it takes at once the height the next pass would give it at 320: a panel
    // held at the taller height would keep the window from shrinking.
    const int comment = std::max(0, (m_settings.Log ? height : 320) - 280);
    ui.Pcomment->setMinimumHeight(comment);
    ui.Pcomment->setMaximumHeight(comment);
    if (width < 494)
        width = 494;
    if (!m_settings.Log)
        height = 320;
    for (QWidget *button : std::initializer_list<QWidget *>{
             ui.Busy, ui.BrwBrowse1, ui.BComputeLocal, ui.BHostList, ui.BComputeURL})
        button->move(width - 118, button->y());
    ui.SendURL->move(width - 214, ui.SendURL->y());
    ui.TLocal->resize(width - 216, ui.TLocal->height());
    ui.TUrl->resize(width - 216, ui.TUrl->height());
    if (m_progressBar)
        m_progressBar->setGeometry(6, 193, width - 134, 24);
    // The status line takes the panel's width and height, from its designed left edge.
    ui.Status->setGeometry(59, 2, std::max(0, ui.Pcomment->width() - 59 - 6),
                           std::max(18, comment - 4));
    if (QSize(width, height) != outerSize()) {
        // The panel's new height must reach the window's minimum before the window shrinks.
        layout()->activate();
        setOuterSize(width, height);
    }
}

void TSitelarkDlg::closeEvent(QCloseEvent *event)
{
    FormClose();
    event->accept();
}

void TSitelarkDlg::Quit1Click()
{
    close();
}

void TSitelarkDlg::FormClose()
{
    // The next run opens at this size (the height only as the log's: without it, it is 320).
    if (m_placed) {
        m_settings.WindowWidth = outerSize().width();
        if (m_settings.Log)
            m_settings.WindowLogHeight = outerSize().height();
    }
    if (m_ui->TUrl->text() != m_shownURL)
        m_settings.URL = m_ui->TUrl->text().toUtf8();
    if (m_ui->TLocal->text() != m_shownLocal)
        m_settings.Local = m_ui->TLocal->text().toUtf8();
    try {
        m_settings.SaveSettings();
    } catch (const std::exception &error) {
        m_closeSaveFailed = true;
        Application::showErrorReport(QString::fromUtf8(error.what()));
    }
    // The component goes with the window, after the settings are saved.
    m_transfers->shutdown();
}

void TSitelarkDlg::FormDestroy()
{
    // A file the close could not write fails again the same way: the user was told once.
    if (!m_closeSaveFailed)
        reportErrors([this] { m_settings.SaveSettings(); });
    m_settings.Hostlist.clear();
}

// ---- Transfers ----

void TSitelarkDlg::setStatusText(const QString &text)
{
    // Wrapped on two lines where the line is long; whole in its tooltip (and the log) where
    // even two do not hold it.
    m_ui->Status->setText(text);
    m_ui->Status->setToolTip(text);
}

void TSitelarkDlg::tell(const QString &text)
{
    m_log->add(text);
    setStatusText(text);
    m_log->flush();
}

QString TSitelarkDlg::urlToSend() const
{
    return QString::fromUtf8(TransferNames::urlToSend(m_ui->TUrl->text()));
}

bool TSitelarkDlg::namesCanBeSent()
{
    QString refusal;
    if (m_ui->TLocal->text().isEmpty())
        refusal = QStringLiteral(
            "The Local field is empty: type the local file's name, or choose it with Browse");
    else if (urlToSend().isEmpty())
        refusal =
            QStringLiteral("The URL field is empty: type the URL, or choose one with HotList");
    else
        refusal = TransferNames::refusal(m_ui->TUrl->text(), m_ui->TLocal->text().toUtf8());
    if (refusal.isEmpty())
        return true;
    tell(refusal);
    return false;
}

void TSitelarkDlg::SendURLClick()
{
    m_lastSent = true;
    const QString name = m_ui->TLocal->text();
    if (!namesCanBeSent())
        return;
    if (!TransferNames::isOrdinaryFile(name.toUtf8())) {
        QMessageBox box(QMessageBox::Information, QStringLiteral("Information"),
                        QStringLiteral("File ") + name + QStringLiteral(" don't exist (So quit)"),
                        QMessageBox::Yes, this);
        box.setObjectName(QStringLiteral("MissingFile"));
        box.exec();
        return;
    }
    m_transfers->start(true, ShortString::fromQString(urlToSend()), ShortString::fromQString(name));
}

void TSitelarkDlg::ReceiveURLClick()
{
    m_lastSent = false;
    const QString name = m_ui->TLocal->text();
    if (!namesCanBeSent())
        return;
    const ShortString directory = directoryPart(ShortString::fromQString(name));
    try {
        if (!directory.isEmpty() && !DirExists(directory))
            MakeDirPath(directory); // stays even when the replacement is declined
    } catch (const EInOutError &error) {
        tell(error.message()); // names the folder that could not be made, and why
        return;
    }
    if (TransferNames::isOrdinaryFile(name.toUtf8())) {
        QMessageBox box(QMessageBox::Information, QStringLiteral("Information"),
                        QStringLiteral("File ") + name +
                            QStringLiteral(" already exist\n\rRemplace? "),
                        QMessageBox::Yes | QMessageBox::No, this);
        box.setObjectName(QStringLiteral("ReplaceFile"));
        box.setEscapeButton(QMessageBox::No);
        box.setDefaultButton(QMessageBox::No);
        if (box.exec() != QMessageBox::Yes)
            return;
    }
    m_transfers->start(false, ShortString::fromQString(urlToSend()),
                       ShortString::fromQString(name));
}

void TSitelarkDlg::BusyClick()
{
    m_transfers->BusyClick();
}

void TSitelarkDlg::showLocked(bool locked)
{
    if (locked)
        setCursor(Qt::WaitCursor);
    else
        unsetCursor();
    m_locked = locked;
    for (QPushButton *button : {m_ui->SendURL, m_ui->ReceiveURL, m_ui->Busy}) {
        if (locked)
            button->setCursor(Qt::WaitCursor);
        else
            button->unsetCursor();
        button->setEnabled(!locked);
    }
    enableTransferButtons();
    if (m_publishDialog)
        m_publishDialog->setWindowTransferRunning(locked);
    m_ui->Busy->setVisible(locked);
    m_ui->Busy->setEnabled(true);
    if (locked) {
        m_progressBar->begin();
    } else {
        m_progressBar->end();
    }
    m_log->flush();
    repaint();
    if (!locked)
        update();
}

void TSitelarkDlg::enableTransferButtons()
{
    // A transfer started now would empty the log that the publishing's lines are going to.
    const bool publishing = m_publishDialog && m_publishDialog->publishing();
    for (QPushButton *button : {m_ui->SendURL, m_ui->ReceiveURL})
        button->setEnabled(!m_locked && !publishing);
}

// ---- Names ----

Equivalence TSitelarkDlg::equivalence() const
{
    return Equivalence{m_settings.EquivalenceURL, m_settings.Absolute};
}

void TSitelarkDlg::BComputeLocalClick()
{
    const EquivalenceResult local = equivalence().localFromURL(m_ui->TUrl->text().toUtf8());
    if (!local.directory.isEmpty() && !DirExists(local.directory))
        MakeDirPath(local.directory);
    showNotices(local.notices);
    if (!local.name.isEmpty())
        m_ui->TLocal->setText(local.name.toQString());
}

void TSitelarkDlg::BComputeURLClick()
{
    const EquivalenceResult url = equivalence().urlFromLocal(m_ui->TLocal->text().toUtf8());
    showNotices(url.notices);
    if (!url.name.isEmpty())
        m_ui->TUrl->setText(url.name.toQString());
}

void TSitelarkDlg::showNotices(const std::vector<ShortString> &notices)
{
    for (const ShortString &notice : notices) {
        QMessageBox box(QMessageBox::NoIcon, Application::title(), notice.toQString(),
                        QMessageBox::Ok);
        box.exec();
    }
}

void TSitelarkDlg::BrwBrowse1Click()
{
    QFileDialog &dialog = openDialog();
    // Opens where the local file is (or would be), with its name ready.
    const QString local = m_ui->TLocal->text();
    if (!local.isEmpty()) {
        const QFileInfo info(local);
        if (info.absoluteDir().exists()) {
            dialog.setDirectory(info.absolutePath());
            dialog.selectFile(info.fileName());
        }
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    m_ui->TLocal->setText(QFileInfo(dialog.selectedFiles().first()).absoluteFilePath());
}

void TSitelarkDlg::view(const QString &name, const QString &field)
{
    const QString browser = m_settings.Browser.toQString();
    if (!browser.trimmed().isEmpty()) {
        if (!WinExec(browser, name))
            tell(QStringLiteral("The HTML browser \"") + browser +
                 QStringLiteral("\" cannot be started: check Options, Browser and Editor"));
    } else if (name.isEmpty()) {
        tell(QStringLiteral("Nothing to view: the ") + field + QStringLiteral(" field is empty"));
    } else if (!WinExec(QStringLiteral("xdg-open"), name)) {
        tell(QStringLiteral("No HTML browser is set and the desktop's opener (xdg-open) cannot be "
                            "started: choose a browser in Options, Browser and Editor"));
    }
}

void TSitelarkDlg::BviewLocalClick()
{
    view(m_ui->TLocal->text(), QStringLiteral("Local"));
}

void TSitelarkDlg::BEditLocalClick()
{
    const QString editor = m_settings.Editor.toQString();
    if (editor.trimmed().isEmpty())
        tell(QStringLiteral("No HTML editor is set: choose one in Options, Browser and Editor"));
    else if (!WinExec(editor, m_ui->TLocal->text()))
        tell(QStringLiteral("The HTML editor \"") + editor +
             QStringLiteral("\" cannot be started: check Options, Browser and Editor"));
}

void TSitelarkDlg::BViewURLClick()
{
    view(m_ui->TUrl->text(), QStringLiteral("URL"));
}

bool TSitelarkDlg::askCredentials(const TransferCredentialsQuestion &question)
{
    TAuthentificationDlg dialog(m_settings, this);
    dialog.appendToPrompt(question.promptSuffix);
    dialog.askFor(question.server, question.notice, QString::fromUtf8(question.user));
    return execCredentialsDialog(dialog, question.realm) == QDialog::Accepted;
}
