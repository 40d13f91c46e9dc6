// TAboutBox: texts on activation, a refresh of the gauges every second, the sliding icon.
#include "aboutbox.h"

#include "aboutpictures.h"
#include "ui_aboutbox.h"

#include "platform/core/shortstring.h"
#include "platform/desktop/syscolors.h"
#include "shared/gauge95.h"
#include "shared/logo.h"

#include <QEvent>
#include <QFontDatabase>
#include <QPointer>
#include <QScreen>
#include <QShowEvent>
#include <QStyle>

namespace {
void setPixelSize(QWidget *widget, int pixels)
{
    QFont font = widget->font();
    font.setPixelSize(pixels);
    widget->setFont(font);
}
} // namespace

TAboutBox::TAboutBox(QWidget *parent, ResourceSource source)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
    , ui(std::make_unique<Ui::TAboutBox>())
    , m_source(std::move(source))
    , Timer1(this)
{
    // "System" is the Windows UI font; here the desktop's general font in its place.
    QFont system = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    system.setPixelSize(13);
    setFont(system);
    {
        TGauge95::FormLoading loading;
        ui->setupUi(this);
    }
    setFixedSize(406, 210);
    for (QLabel *label : {ui->Version, ui->Copyright, ui->Comments})
        setPixelSize(label, 13);
    setPixelSize(ui->ProductName, 15);
    for (QLabel *label : {ui->Lsys, ui->LGDI, ui->LUSER}) {
        setPixelSize(label, 11);
        label->adjustSize();
    }

    const QPixmap icon = sitelarkIcon();
    setWindowIcon(icon);
    ui->Image2->setPixmap(aboutDecoration());
    ui->Image1->setPixmap(sitelarkLogo());
    ui->Image1->resize(ui->Image1->pixmap().size());
    ui->ProgramIcon->setPixmap(icon);
    ui->ProgramIcon->resize(icon.size());
    ui->OKButton->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
    connect(ui->OKButton, &QPushButton::clicked, this, &QDialog::accept);

    Timer1.setObjectName(QStringLiteral("Timer1"));
    Timer1.setInterval(1000);
    connect(&Timer1, &QTimer::timeout, this, &TAboutBox::Timer1Timer);
    Timer1.start();
}

TAboutBox::~TAboutBox() = default;

void TAboutBox::execute(QWidget *parent, const QString &settingsFile, ResourceSource source)
{
    // Guarded: the parent may be destroyed while the box runs its own loop.
    QPointer<TAboutBox> box = new TAboutBox(parent, std::move(source));
    if (!settingsFile.isEmpty())
        box->setSettingsFile(settingsFile);
    box->exec();
    delete box.data();
}

void TAboutBox::setSettingsFile(const QString &path)
{
    // Where the settings live, which the box is the place to ask; a long path keeps both its
    // ends, and shows whole in the tooltip.
    QLabel *line = ui->SettingsFile;
    const QString text = QStringLiteral("Settings file: ") + path;
    line->setText(line->fontMetrics().elidedText(text, Qt::ElideMiddle, line->width()));
    line->setToolTip(text);
    line->setAccessibleName(text);
    line->show();
    setFixedSize(406, 210 + 22);
}

bool TAboutBox::event(QEvent *event)
{
    if (event->type() == QEvent::WindowActivate)
        FormActivate();
    return QDialog::event(event);
}

void TAboutBox::showEvent(QShowEvent *event)
{
    // Activation depends on the window manager; the texts must be there from the first show.
    if (!event->spontaneous()) {
        FormActivate();
        if (QScreen *screen = this->screen())
            move(screen->availableGeometry().center() - rect().center());
    }
    QDialog::showEvent(event);
}

void TAboutBox::FormActivate()
{
    ui->ProgramIcon->setGeometry(8, ui->Image1->height() + 8, 30, ui->ProgramIcon->height());
}

void TAboutBox::showResource(QLabel *label, const char *name, TGauge95 *gauge, int percent)
{
    label->setText((ShortString(name) + ShortString::number(percent) + "%").toQString());
    label->adjustSize();
    gauge->setBoxColor(percent >= 50 ? clHighlight : clRed);
    gauge->setProgress(percent);
}

void TAboutBox::Timer1Timer()
{
    const int s = m_source(GFSR_SYSTEMRESOURCES);
    const int g = m_source(GFSR_GDIRESOURCES);
    const int u = m_source(GFSR_USERRESOURCES);
    showResource(ui->Lsys, "System ", ui->GSYS, s);
    showResource(ui->LGDI, "GDI ", ui->GGDI, g);
    showResource(ui->LUSER, "User ", ui->GUSER, u);

    QLabel *icon = ui->ProgramIcon;
    if (icon->y() < ui->Panel2->height())
        icon->move(icon->x(), icon->y() + 4);
    else
        icon->move(8, ui->Image1->height() + 8);
}
