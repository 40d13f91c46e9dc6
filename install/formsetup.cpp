// TFormSetup: activation, the gradient and title, the destination edit and the setup run.
#include "formsetup.h"

#include "progmangroup.h"
#include "themeicons.h"
#include "ui_formsetup.h"

#include "platform/core/exception.h"
#include "platform/core/winapi.h"
#include "platform/core/windowmessage.h"
#include "platform/desktop/application.h"
#include "platform/desktop/programmanager.h"
#include "platform/desktop/syscolors.h"
#include "platform/files/inifile.h"
#include "platform/files/lzexpand.h"
#include "platform/files/paths.h"
#include "shared/dirpath.h"
#include "shared/gauge95.h"
#include "shared/logo.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QMessageBox>
#include <QPainter>
#include <QScreen>
#include <QShowEvent>
#include <QStyle>

#include <cstring>

// The resources of a static library are registered by hand, outside any namespace.
static void initResources()
{
    Q_INIT_RESOURCE(install);
}

namespace {
// SetUpClick posts this number and event() recognises it, so both must use the one constant.
constexpr int RunSetupMessage = 1025;

// The size is in pixels, not points, so the text keeps to the form's fixed pixel layout whatever
// the screen's resolution.
QFont arial(int pixels, bool bold = false, bool italic = false)
{
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(pixels);
    font.setBold(bold);
    font.setItalic(italic);
    return font;
}

// The last destination, proposed to the next run, under this section and key.
constexpr char InstallSection[] = "Install";
constexpr char DestinationKey[] = "Destination";

bool hasControl(const QString &text)
{
    // Refuses the code units 0 to 0x1f and 0x7f; a space, 0x20, passes.
    for (const QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return true;
    return false;
}

QString systemReason(int error)
{
    // Error 0 means the system gave no reason; the empty text makes failedFileText leave its
    // second line out.
    return error ? QString::fromLocal8Bit(std::strerror(error)) : QString();
}

// The failed file's paths and why it failed, below the table's text.
QString failedFileText(const ShortString &source, const ShortString &dest, const QString &reason)
{
    QString text = source.toQString() + QStringLiteral(" => ") + dest.toQString();
    if (!reason.isEmpty())
        text += QLatin1Char('\n') + reason;
    return text;
}

QString lastDestination()
{
    const TIniFile ini(TFormSetup::lastDestinationFile());
    const QString dest = ini.ReadString(InstallSection, DestinationKey, "").toQString();
    // A remembered directory that has gone since is not proposed; the empty result makes
    // FormCreate fall back on the home folder.
    return !dest.isEmpty() && DirExists(ShortString::fromQString(dest)) ? dest : QString();
}

// Keeping it is a convenience: when it cannot be written the run goes on without it.
void rememberDestination(const QString &dest)
{
    const QString file = TFormSetup::lastDestinationFile();
    try {
        // The folder may not exist before the first run, so it is made before the file in it is
        // opened for update.
        if (!QDir().mkpath(QFileInfo(file).absolutePath()))
            throw EInOutError(QStringLiteral("Unable to write to ") + file);
        TIniFile ini(file, TIniFile::ForUpdate);
        ini.WriteString(InstallSection, DestinationKey, ShortString::fromQString(dest));
        ini.UpdateFile();
    } catch (const Exception &error) {
        // The message goes in as an argument, never as the format, so a percent sign in a path is
        // printed as it stands.
        qWarning("%s", qPrintable(error.message()));
    }
}

QIcon programIcon()
{
    QIcon icon;
    for (const char *size :
         {"16x16", "22x22", "24x24", "32x32", "48x48", "64x64", "128x128", "256x256"}) {
        // Gives for instance :/icons/hicolor/48x48/apps/sitelark.png. A size that is not among the
        // resources is skipped, and the icon picks from the others.
        const QString file =
            QStringLiteral(":/icons/hicolor/%1/apps/sitelark.png").arg(QLatin1String(size));
        if (QFileInfo::exists(file))
            icon.addFile(file);
    }
    return icon;
}
} // namespace

// Builds the form, then wires it, then fills it. The files to install are looked for in the folder
// this program runs from. The signals are connected before FormCreate runs, so the first
// destination it sets already passes through RepDestChange and gets its closing slash.
TFormSetup::TFormSetup(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::MSWindowsFixedSizeDialogHint)
    , ui(std::make_unique<Ui::TFormSetup>())
    , m_sourceDirectory(
          ShortString::fromQString(extractFilePath(QCoreApplication::applicationFilePath())))
{
    // "System" is the Windows UI font; here the desktop's general font in its place.
    QFont system = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    system.setPixelSize(13);
    setFont(system);
    {
        // The inner block ends this object as soon as setupUi returns, so it covers the building
        // of the widgets and nothing after it.
        TGauge95::FormLoading loading;
        ui->setupUi(this);
    }
    setFixedSize(552, 228);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, GetSysColor(SystemColor::AppWorkspace));
    setPalette(palette);
    setAutoFillBackground(true);
    // Without a Window colour of its own the panel would inherit the one just given to the form.
    QPalette panel = ui->Panel1->palette();
    panel.setColor(QPalette::Window, GetSysColor(SystemColor::BtnFace));
    ui->Panel1->setPalette(panel);

    ui->LDD->setFont(arial(13));
    ui->RepDest->setFont(arial(13));
    ui->BitBtn1->setFont(arial(13));
    ui->SetUp->setFont(arial(13));
    // Has to come before programIcon, which looks its files up among these resources and would
    // return an empty icon without them.
    initResources();
    ui->BitBtn1->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    ui->SetUp->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));

    const QIcon icon = programIcon();
    setWindowIcon(icon);
    ui->Image1->setPixmap(icon.pixmap(48, 48));
    ui->Image2->setPixmap(sitelarkLogo());

    connect(ui->RepDest, &QLineEdit::textChanged, this, [this] { RepDestChange(); });
    connect(ui->SetUp, &QPushButton::clicked, this, [this] { SetUpClick(); });
    connect(ui->BitBtn1, &QPushButton::clicked, this, &QWidget::close);

    // exit() only asks the event loop to end and then returns, so code after a call to halt()
    // still runs. That is why endSetup also hands back InstallResult::Ended.
    m_halt = [](int code) {
        QCoreApplication::exit(code);
    };
    FormCreate();
}

TFormSetup::~TFormSetup() = default;

void TFormSetup::FormCreate()
{
    const QString last = lastDestination();
    ui->RepDest->setText(last.isEmpty() ? QDir::homePath() + QStringLiteral("/SiteLark/") : last);
    ui->RepDest->setFocus();
}

// Runs the setup when the message posted by SetUpClick arrives. The event type is tested before
// the cast, since number() may be called only on a WindowMessage. An activation is handled here
// and still passed on to QWidget.
bool TFormSetup::event(QEvent *event)
{
    if (event->type() == WindowMessage::eventType() &&
        static_cast<WindowMessage *>(event)->number() == RunSetupMessage) {
        RunSetup();
        return true;
    }
    if (event->type() == QEvent::WindowActivate)
        FormActivate();
    return QWidget::event(event);
}

void TFormSetup::showEvent(QShowEvent *event)
{
    // Activation depends on the window manager; the first show stands in for it.
    if (!event->spontaneous()) {
        // A spontaneous show comes from the window system, such as a restore from the taskbar, and
        // must not move the window again. Centring subtracts the window's own middle: with 552 by
        // 228 on a free area of 1920 by 1080 at the origin, (959, 539) less (275, 113) puts the
        // corner at (684, 426).
        FormActivate();
        if (QScreen *screen = this->screen())
            move(screen->availableGeometry().center() - rect().center());
    }
    QWidget::showEvent(event);
}

void TFormSetup::resizeEvent(QResizeEvent *event)
{
    FormResize();
    QWidget::resizeEvent(event);
}

void TFormSetup::closeEvent(QCloseEvent *event)
{
    // A running copy learns of the close through this flag alone: copyFiles reads it before each
    // file, so a file already being copied is finished first.
    m_closed = true;
    QWidget::closeEvent(event);
}

// Runs at the first show and again at each activation, for example when a message box closes
// during a run. It hides the gauge each time, so copyFiles has to show it again for every file.
// The two lists are hidden because they only hold data: the files to copy and the group's entries.
void TFormSetup::FormActivate()
{
    m_gradientBase = QColor(0, 0, 255);
    m_gradient = true;
    m_title = "Sitelark Installation";
    ui->Group->hide();
    ui->PrgToInstall->hide();
    ui->Filecount->hide();
    ui->Image2->move(frameGeometry().width() - ui->Image2->width(), ui->Image2->y());
    update();
}

void TFormSetup::FormResize()
{
    // Leaves 25 pixels at the right, where FormActivate leaves none; whichever of the two ran last
    // decides where the logo stands.
    ui->Image2->move(frameGeometry().width() - 25 - ui->Image2->width(), ui->Image2->y());
}

void TFormSetup::paintEvent(QPaintEvent *)
{
    QPainter canvas(this);
    if (m_gradient) {
        // The bands run from the full base colour at k = n down to black at k = 0. With a frame
        // height of 228, n is 113, which makes 114 bands at y = 0 to 226; the band at k = 56 gets
        // a blue of 126. The fixed window size keeps n, the divisor below, above zero.
        const int n = frameGeometry().height() / 2 - 1;
        int y = 0;
        for (int k = n; k >= 0; --k) {
            const QColor band(MulDiv(k, m_gradientBase.red(), n),
                              MulDiv(k, m_gradientBase.green(), n),
                              MulDiv(k, m_gradientBase.blue(), n));
            // Each band is 3 pixels high but the step is 2, so the next one covers its last row
            // and no gap shows between them.
            canvas.fillRect(QRect(0, y, frameGeometry().width() + 1, 3), band);
            y += 2;
        }
    }
    QFont title(QStringLiteral("Arial"));
    title.setBold(true);
    title.setItalic(true);
    title.setPointSize(ui->Image1->height() / 2);
    canvas.setFont(title);
    // drawText places the baseline, so the ascent is added to turn a top edge into one.
    const int ascent = canvas.fontMetrics().ascent();
    const QString text = m_title.toQString();
    canvas.setPen(QColor(0, 0, 128));
    // The dark copy, 5 pixels to the right and 3 down, is drawn first so that the grey title lies
    // over it as over a shadow.
    canvas.drawText(55, ui->Image1->height() + 3 + ascent, text);
    canvas.setPen(QColor(128, 128, 128));
    canvas.drawText(50, ui->Image1->height() + ascent, text);
}

// Keeps a slash at the end of the destination while the user types: "/opt" becomes "/opt/" and an
// empty edit becomes "/".
void TFormSetup::RepDestChange()
{
    QLineEdit *edit = ui->RepDest;
    const QString text = edit->text();
    if (text.endsWith(QLatin1Char('/')))
        return;
    // The caret stays where the user typed, before the slash.
    const int caret = edit->cursorPosition();
    // setText emits textChanged and so enters this method again; that inner call finds the slash
    // and returns, which ends the recursion. It also moves the caret to the end, hence the
    // position saved before it.
    edit->setText(text + QLatin1Char('/'));
    edit->setCursorPosition(caret);
}

// Turns what was typed into an absolute, clean path with one slash at the end. "~/apps" and "apps"
// both give the apps folder in the home directory, an empty text gives the home directory itself,
// and "~bob/x" counts as a relative name because only a lone "~" or "~/" is expanded.
QString TFormSetup::normalizedDestination(const QString &typed)
{
    QString path = typed;
    if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/")))
        path = QDir::homePath() + path.mid(1);
    else if (!QDir::isAbsolutePath(path))
        path = QDir::homePath() + QLatin1Char('/') + path;
    // cleanPath drops a closing slash, so it is put back afterwards; the root is already "/" and
    // must not become "//".
    path = QDir::cleanPath(path);
    return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}

QString TFormSetup::lastDestinationFile()
{
    return ProgramManager::configHome() + QStringLiteral("/sitelark/install.ini");
}

// A destination that no file could be installed under, or that the launchers could not name,
// is refused with a message before anything is copied.
bool TFormSetup::refuseDestination(const QString &dest)
{
    // Every destination path must fit in a text, or a file would go under a cut name.
    qsizetype longest = 0;
    // An entry is "source,target" or one name for both. Without a comma indexOf gives -1, so
    // mid(0) takes the whole entry.
    for (int i = 0; i < ui->PrgToInstall->count(); ++i) {
        const QString entry = ui->PrgToInstall->item(i)->text();
        longest = std::max(longest, entry.mid(entry.indexOf(QLatin1Char(',')) + 1).toUtf8().size());
    }
    // Counted in UTF-8 bytes, as the text's limit is. With a limit of 255 and a longest target of
    // 12 bytes, 243 are left for the destination, its closing slash included.
    const qsizetype room = ShortString::MaxLength - longest;
    QString text;
    QString name;
    if (dest.toUtf8().size() > room) {
        text = QStringLiteral("The destination directory is too long: at most %1 bytes.").arg(room);
        name = QStringLiteral("TooLong");
    } else if (hasControl(dest)) {
        text = QStringLiteral("The destination directory cannot hold a tab, a line break or "
                              "another control character.");
        name = QStringLiteral("ControlCharacter");
    } else {
        return false;
    }
    QMessageBox box(QMessageBox::Warning, Application::title(), text, QMessageBox::Ok, this);
    box.setObjectName(name);
    box.exec();
    return true;
}

void TFormSetup::SetUpClick()
{
    // The path the run uses is the one the edit shows.
    ui->RepDest->setText(normalizedDestination(ui->RepDest->text()));
    if (refuseDestination(ui->RepDest->text()))
        return;
    // Posted rather than called, so the click is finished and the wait cursor set before RunSetup
    // starts from the event loop.
    postMessage(this, RunSetupMessage);
    setCursor(Qt::WaitCursor);
}

void TFormSetup::setLddText(const ShortString &text)
{
    // The label sizes itself to its text, as far as the panel reaches, so "n/N" stays in view.
    ui->LDD->setText(text.toQString());
    // Keeps 4 pixels free at the panel's right edge. The text is set before this because sizeHint
    // measures the label's current text: in a panel 500 wide with the label at x = 10, a hint of
    // 600 is cut to 486.
    const int room = ui->Panel1->width() - ui->LDD->x() - 4;
    ui->LDD->resize(std::min(ui->LDD->sizeHint().width(), room), ui->LDD->height());
}

void TFormSetup::halt(int code)
{
    if (m_halt)
        m_halt(code);
}

// One run from the destination in the edit to the result on the label: make the directory, copy
// the files, make the group, report. The edit and button stay hidden meanwhile, so no second run
// can be started from them. The failed files are cleared first, or a retry would report those of
// the run before.
void TFormSetup::RunSetup()
{
    ui->SetUp->hide();
    ui->RepDest->hide();
    m_failedFiles.clear();
    try {
        // The command list lives until the run is left, however it is left.
        QByteArrayList commands;
        const ShortString dest = ShortString::fromQString(ui->RepDest->text());
        if (!DirExists(dest))
            MakeDirPath(dest);
        // Reached only once the directory exists or MakeDirPath has returned, but before the
        // copying, so a run that fails later still has its destination proposed next time.
        rememberDestination(ui->RepDest->text());
        setCursor(Qt::WaitCursor);
        if (!copyFiles(dest))
            return; // Quit, or the program ends
        // A group made while a file is missing would launch what is not there, and would
        // replace the earlier install's working group.
        const bool grouped = m_failedFiles.isEmpty() && CreateGroup(commands, dest);
        // False stands for a failed file as well as for a failed group; finishRun tells them apart
        // by m_failedFiles.
        finishRun(grouped);
    } catch (...) {
        // The window is given back for another try; the standard error report says why.
        m_exitCode = 2;
        // The label may still name the file being copied when the exception came, so the prompt
        // for the edit is put back.
        setLddText("Destination Directory");
        giveBackForRetry();
        throw;
    }
}

// Copies the listed files in order and returns false when the run must stop at once, either
// because the window was closed or because InstallFile ended the setup. A file that fails to copy
// does not stop the loop; its name is kept for finishRun. With an empty list nothing is divided by
// n and the result is true.
bool TFormSetup::copyFiles(const ShortString &dest)
{
    const ShortString source = m_sourceDirectory;
    const int n = ui->PrgToInstall->count();
    for (int i = 0; i < n; ++i) {
        // The copying holds up the event loop, so this call is what repaints the window and lets a
        // close arrive; the flag is therefore read right after it.
        QCoreApplication::processEvents();
        if (m_closed)
            return false; // Quit: no further file, no group
        ui->Filecount->show();
        ui->LDD->show();
        // Integer division: three files give 33, 66 and 100, so the last one always reaches 100.
        // The gauge is set after the file is dealt with, whether it was installed, kept or failed.
        const int percentage = ((i + 1) * 100) / n;
        const ShortString entry = ShortString::fromQString(ui->PrgToInstall->item(i)->text());
        // The first comma splits the entry: "a.tx_,a.txt" is read as a.tx_ and written as a.txt.
        const int comma = entry.indexOf(',');
        const ShortString sourcePath = source + (comma < 0 ? entry : entry.left(comma));
        setLddText("File " + sourcePath + " Copying " + ShortString::number(i + 1) + "/" +
                   ShortString::number(n));
        const ShortString target = comma < 0 ? entry : entry.mid(comma + 1);
        // The parts are joined without a separator, so dest must end with a slash, as
        // normalizedDestination has made sure.
        const InstallResult result = InstallFile(sourcePath, dest + target);
        if (result == InstallResult::Ended)
            return false;
        if (result == InstallResult::Failed)
            m_failedFiles.append(target.toQString());
        ui->Filecount->setProgress(percentage);
    }
    return true;
}

// Reports the result, failed files before a failed group, since no group is tried when a file is
// missing. After success the edit and button stay hidden; otherwise they come back for a retry.
void TFormSetup::finishRun(bool grouped)
{
    ui->Filecount->hide();
    if (!m_failedFiles.isEmpty()) {
        // Both values go into a single arg call, so a "%2" inside a file name is not taken for a
        // placeholder. Two failures read "Setup failed: a.txt, b.txt were not installed".
        setLddText(ShortString::fromQString(
            QStringLiteral("Setup failed: %1 %2 not installed")
                .arg(m_failedFiles.join(QStringLiteral(", ")),
                     m_failedFiles.size() == 1 ? QStringLiteral("was") : QStringLiteral("were"))));
    } else if (!grouped) {
        setLddText("Setup Done, but the menu group could not be made");
    } else {
        setLddText("Setup Done");
    }
    ui->LDD->show();
    // Set anew by each finished run, so a retry that succeeds replaces the 2 left by an earlier
    // failure.
    m_exitCode = grouped ? 0 : 2;
    if (grouped)
        unsetCursor();
    else
        giveBackForRetry();
}

// Undoes what RunSetup hid and clears the wait cursor. The label is left to the caller, because
// finishRun shows a result there and the exception path a prompt.
void TFormSetup::giveBackForRetry()
{
    ui->Filecount->hide();
    ui->RepDest->show();
    ui->SetUp->show();
    ui->RepDest->setFocus();
    unsetCursor();
}

const char *TFormSetup::lzErrorText(long result)
{
    switch (result) {
    case LZERROR_BADINHANDLE:
        return "The handle identifying the source file was not valid.";
    case LZERROR_BADOUTHANDLE:
        return "The handle identifying the destination file was not valid.";
    case LZERROR_READ:
        return "The source file format was not valid.";
    case LZERROR_WRITE:
        return "There is insufficient space for the output file.";
    case LZERROR_GLOBALLOC:
        return "There is insufficient memory for the required buffers.";
    case LZERROR_GLOBLOCK:
        return "The handle identifying the internal data structures is invalid.";
    case LZERROR_BADVALUE:
        return "The input parameter is out of the allowable range.";
    case LZERROR_UNKNOWNALG:
        return "The source file was compressed with an unrecognized compression algorithm.";
    default:
        // Null means a result outside this table; InstallFile then shows a general sentence
        // instead.
        return nullptr;
    }
}

TFormSetup::InstallResult TFormSetup::InstallFile(const ShortString &source,
                                                  const ShortString &dest)
{
    // Names keep their case here; the settings-file test alone ignores it.
    const QString destName = dest.toQString();
    if (destName.contains(QLatin1String(".INI"), Qt::CaseInsensitive) &&
        QFileInfo::exists(destName)) {
        QMessageBox box(QMessageBox::Information, Application::title(),
                        (dest + " already exist remplace?").toQString(),
                        QMessageBox::Yes | QMessageBox::No, this);
        box.setObjectName(QStringLiteral("ReplaceQuestion"));
        // The user's own settings are kept unless replacing them is chosen.
        box.setDefaultButton(QMessageBox::No);
        // Any answer but Yes keeps the file. Kept is not a failure, so the group is still made.
        if (box.exec() != QMessageBox::Yes)
            return InstallResult::Kept;
    }
    OFSTRUCT of;
    // The temporary byte array lives until the end of the statement, so the pointer stays valid
    // for the call.
    const int in = LZOpenFile(source.toByteArray().constData(), &of, OF_READ);
    // A negative handle is itself the error code, which lzErrorText puts into words; nErrCode adds
    // the system's reason.
    if (in < 0)
        return endSetup(in, source, dest, of.nErrCode);
    const int out = LZOpenFile(dest.toByteArray().constData(), &of, OF_CREATE);
    if (out < 0) {
        // Closed before endSetup, whose message box waits for the user.
        LZClose(in);
        return endSetup(out, source, dest, of.nErrCode);
    }
    const long result = CopyLZFile(in, out);
    // The reason is asked for by handle, so it must be fetched before that handle is closed.
    const QString reason = QString::fromStdString(lzFailureReason(out));
    LZClose(in);
    LZClose(out);
    // Only a negative result is an error; zero counts as installed.
    if (result >= 0)
        return InstallResult::Installed;
    const char *text = lzErrorText(result);
    QMessageBox box(QMessageBox::NoIcon, Application::title(),
                    QString::fromLatin1(text ? text : "The file could not be copied."),
                    QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("CopyError"));
    box.setInformativeText(failedFileText(source, dest, reason));
    box.exec();
    return InstallResult::Failed;
}

// A source that cannot be opened or a destination that cannot be created ends the program with
// code 2, once the user has read which file it was and why.
TFormSetup::InstallResult TFormSetup::endSetup(long code, const ShortString &source,
                                               const ShortString &dest, int error)
{
    QMessageBox box(QMessageBox::Critical, Application::title(),
                    QString::fromLatin1(lzErrorText(code)), QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("OpenError"));
    box.setInformativeText(failedFileText(source, dest, systemReason(error)) +
                           QStringLiteral("\nSetup stops here, without a menu group."));
    box.exec();
    m_exitCode = 2;
    halt(2);
    // Makes copyFiles return false, so RunSetup leaves without calling finishRun or CreateGroup.
    return InstallResult::Ended;
}

// Hands the entries of the hidden Group list to ProgmanGroup::Create, whose result becomes
// `grouped` in RunSetup. `commands` belongs to RunSetup and outlives this call.
bool TFormSetup::CreateGroup(QByteArrayList &commands, const ShortString &dest)
{
    // The launchers name the icon by its theme name; a missing icon only looks plainer.
    installThemeIcons(ProgramManager::dataHome());
    QStringList groupList;
    for (int i = 0; i < ui->Group->count(); ++i)
        groupList.append(ui->Group->item(i)->text());
    return ProgmanGroup::Create(DdeClientConv1, groupList, dest.toByteArray(), commands, [this] {
        QMessageBox box(QMessageBox::Information, Application::title(),
                        QStringLiteral("No DDE link with Program Manager."), QMessageBox::Ok, this);
        box.setObjectName(QStringLiteral("NoDdeLink"));
        box.exec();
    });
}
