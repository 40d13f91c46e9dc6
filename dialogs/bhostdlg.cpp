// The hotlist dialog.
#include "bhostdlg.h"

#include "ui_bhostdlg.h"

#include "dialogs/dialoglook.h"
#include "dialogs/questiondialog.h"
#include "dialogs/storedtext.h"
#include "settings/settingsstore.h"

#include <QPainter>

namespace {

bool equalIgnoringAsciiCase(const QString &a, const QString &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        char16_t x = a[i].unicode(), y = b[i].unicode();
        if (x >= u'A' && x <= u'Z')
            x += u'a' - u'A';
        if (y >= u'A' && y <= u'Z')
            y += u'a' - u'A';
        if (x != y)
            return false;
    }
    return true;
}

// The Add/Remove picture: a plus over a minus.
QIcon addRemovePicture()
{
    QPixmap picture(16, 16);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setPen(QPen(QColor(0, 128, 0), 2));
    painter.drawLine(2, 4, 10, 4);
    painter.drawLine(6, 0, 6, 8);
    painter.setPen(QPen(QColor(192, 0, 0), 2));
    painter.drawLine(6, 12, 14, 12);
    return QIcon(picture);
}

} // namespace

TBHostDlg::TBHostDlg(SettingsStore &store, QLineEdit *mainUrlField, QWidget *parent)
    : OptionDialog(store, QStringLiteral("Running_SiteLark"), parent)
    , ui(std::make_unique<Ui::BHostDlg>())
    , m_mainUrlField(mainUrlField)
{
    ui->setupUi(this);

    ui->ListURL->setAccessibleName(ui->Label2->text());
    ui->NewURL->setAccessibleName(ui->Label1->text());
    setButtonPicture(ui->BURLOK, ButtonKind::OK);
    ui->BURLADD->setIcon(addRemovePicture());
    setButtonPicture(ui->BURLHELP, ButtonKind::Help);

    connect(ui->ListURL, &QListWidget::itemSelectionChanged, this, &TBHostDlg::ListURLClick);
    connect(ui->ListURL, &QListWidget::itemDoubleClicked, this, &TBHostDlg::ListURLDblClick);
    ui->NewURL->installEventFilter(this);
    connect(ui->BURLADD, &QPushButton::clicked, this, &TBHostDlg::BURLADDClick);
    connect(ui->BURLOK, &QPushButton::clicked, this, &TBHostDlg::BURLOKClick);
    connect(ui->BURLHELP, &QPushButton::clicked, this, &TBHostDlg::BURLHELPClick);

    // Escape and the close box leave it as Cancel would: nothing stored, the URL field as it was.
    prepare(true);
    ui->NewURL->setFocus();
}

TBHostDlg::~TBHostDlg() = default;

void TBHostDlg::execute(SettingsStore &store, QLineEdit *mainUrlField, QWidget *parent)
{
    OptionDialog::execute<TBHostDlg>(store, mainUrlField, parent);
}

bool TBHostDlg::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->NewURL && event->type() == QEvent::FocusIn)
        NewURLEnter();
    return QDialog::eventFilter(watched, event);
}

void TBHostDlg::FormActivate()
{
    ui->NewURL->setText(m_mainUrlField ? m_mainUrlField->text() : QString());
    ui->ListURL->clear();
    for (const QByteArray &entry : m_store.Hostlist)
        addSorted(QString::fromUtf8(entry))->setData(Qt::UserRole, entry);
}

void TBHostDlg::ListURLClick()
{
    // Keyboard moves select too, as a click does; a selection that went away is no pick.
    const QList<QListWidgetItem *> selected = ui->ListURL->selectedItems();
    if (!selected.isEmpty())
        ui->NewURL->setText(selected.first()->text());
}

void TBHostDlg::ListURLDblClick(QListWidgetItem *item)
{
    ui->NewURL->setText(item->text());
    ui->ListURL->clearSelection();
    // "double click to choose", as the list's hint says: the entry goes to the URL field.
    BURLOKClick();
}

void TBHostDlg::NewURLEnter()
{
    ui->ListURL->clearSelection();
}

void TBHostDlg::BURLADDClick()
{
    const QList<QListWidgetItem *> selected = ui->ListURL->selectedItems();
    if (!selected.isEmpty()) {
        removeAfterAsking(ui->ListURL->row(selected.first()));
        return;
    }
    const QString text = ui->NewURL->text();
    if (text.isEmpty())
        return;
    const int found = findExact(text);
    if (found < 0)
        addSorted(text);
    else
        removeAfterAsking(found);
}

void TBHostDlg::removeAfterAsking(int row)
{
    // The one button adds and removes: a URL already listed is removed only when the user says so.
    const QString entry = ui->ListURL->item(row)->text();
    if (QuestionDialog::ask(
            windowTitle(),
            QStringLiteral("Remove \"") + entry + QStringLiteral("\" from the hotlist?"), this))
        removeEntry(row);
}

void TBHostDlg::removeEntry(int row)
{
    // Without a current entry the view has none to select in place of the removed one, which
    // would count as a pick and overwrite the selection field.
    ui->ListURL->selectionModel()->clear();
    delete ui->ListURL->takeItem(row);
}

void TBHostDlg::BURLOKClick()
{
    m_store.Hostlist.clear();
    m_store.Number = ui->ListURL->count();
    for (int row = 0; row < ui->ListURL->count(); ++row) {
        const QListWidgetItem *item = ui->ListURL->item(row);
        m_store.Hostlist.append(storedText(item->text(), item->data(Qt::UserRole).toByteArray()));
    }
    // A failed save leaves the URL field as it was; the dialog closes either way.
    if (save() && m_mainUrlField)
        m_mainUrlField->setText(ui->NewURL->text());
    accept();
}

void TBHostDlg::BURLHELPClick()
{
    showHelp();
}

QListWidgetItem *TBHostDlg::addSorted(const QString &text)
{
    int low = 0, high = ui->ListURL->count();
    while (low < high) {
        const int middle = (low + high) / 2;
        if (QString::compare(ui->ListURL->item(middle)->text(), text, Qt::CaseInsensitive) > 0)
            high = middle;
        else
            low = middle + 1;
    }
    ui->ListURL->insertItem(low, text);
    return ui->ListURL->item(low);
}

int TBHostDlg::findExact(const QString &text) const
{
    for (int row = 0; row < ui->ListURL->count(); ++row)
        if (equalIgnoringAsciiCase(ui->ListURL->item(row)->text(), text))
            return row;
    return -1;
}
