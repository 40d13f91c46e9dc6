// Shared helpers of the dialog tests.
#include "dialogtest.h"

#include "platform/desktop/helpengine.h"

#include "modal.h"

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>

#include <gtest/gtest.h>

namespace {
// Each name becomes the id and the anchor of a heading in the generated help page, so a topic that
// a test expects from topicShown() has to be listed here.
const char *const Topics[] = {"INDEX", "Running_SiteLark", "Edit_Hostlist",      "Authentication",
                              "Proxy", "Equivalences",     "Secure_Connections", "Publish_Site"};
}

StoreOnFile::StoreOnFile()
    : store(std::make_unique<SettingsStore>(dir.file("sitelark.ini")))
{
    store->SaveSettings();
}

SettingsStore StoreOnFile::reloaded() const
{
    // The new store shares only the path with the old one, so a value that was set in memory but
    // not written does not show up here.
    SettingsStore fresh(store->iniPath());
    fresh.LoadSettings();
    return fresh;
}

void StoreOnFile::breakFile()
{
    // Only the path changes. The file saved earlier stays where it was, and file() still reads it.
    store->setIniPath(dir.file("missing/sitelark.ini"));
}

QString StoreOnFile::brokenFileReport() const
{
    return "Unable to write to " + dir.file("missing/sitelark.ini") + ": its folder " +
           dir.file("missing") + " does not exist";
}

DistinctPalette::DistinctPalette()
    : m_saved(QApplication::palette())
{
    QPalette palette = m_saved;
    palette.setColor(QPalette::Base, QColor(250, 250, 240));
    palette.setColor(QPalette::Button, QColor(200, 190, 170));
    palette.setColor(QPalette::Window, QColor(220, 220, 230));
    // Setting a role without a group sets it for every group, so the disabled colours must come
    // after the general ones or they would be overwritten.
    palette.setColor(QPalette::Disabled, QPalette::Base, QColor(160, 200, 160));
    palette.setColor(QPalette::Disabled, QPalette::Button, QColor(200, 190, 170));
    QApplication::setPalette(palette);
}

DistinctPalette::~DistinctPalette()
{
    QApplication::setPalette(m_saved);
}

QColor renderedBackground(QWidget *field)
{
    // The widget is really painted here, so the result is what its style draws and not what its
    // palette claims. A field of 200 by 24 pixels is sampled at (194, 12).
    const QImage image = field->grab().toImage();
    // Right of any text and inside the frame.
    return image.pixelColor(image.width() - 6, image.height() / 2);
}

QColor systemColour(QWidget *field, QPalette::ColorRole role)
{
    // This asks the application, not the field, so a palette set on the field itself cannot slip
    // into the expected value.
    return QApplication::palette(field).color(QPalette::Active, role);
}

void showAndActivate(QDialog *dialog)
{
    dialog->show();
    dialog->activateWindow();
    // A failed ASSERT returns from this helper only; the calling test goes on.
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
}

HelpFile::HelpFile()
{
    QByteArray html = "<html><head><title>Help</title></head><body>";
    // The filler also follows the last heading, so even that topic can be scrolled to the top of
    // the window.
    const QByteArray filler = QByteArray("<p>filler</p>").repeated(80);
    for (const char *topic : Topics)
        html += filler + "<h2 id=\"" + topic + "\"><a name=\"" + topic + "\"></a>Topic " + topic +
                "</h2>";
    html += filler + "</body></html>";
    HelpEngine::instance().setHelpFile(m_dir.write("sitelark.hlp", html));
}

HelpFile::~HelpFile()
{
    // The engine is shared by all tests, so its window must go here or the next test would find it
    // open. The member m_dir is destroyed after this body, when the engine has already dropped the
    // path.
    if (QTextBrowser *window = HelpEngine::instance().window())
        delete window;
    HelpEngine::instance().setHelpFile({});
}

QString HelpFile::topicShown() const
{
    QTextBrowser *window = HelpEngine::instance().window();
    if (!window || !window->isVisible())
        return {};
    // The point lies in the top left corner of the view, so this is the first visible block.
    // "Topic Proxy" gives "Proxy"; any other text is returned whole, so a failed comparison shows
    // what was at the top.
    const QString text = window->cursorForPosition(QPoint(4, 4)).block().text();
    return text.startsWith(QLatin1String("Topic ")) ? text.mid(6) : text;
}

QString failedSaveReport(const std::function<void()> &clickOk)
{
    // The answerer must exist before the click, because the message box holds up clickOk() until
    // someone presses its button.
    ModalAnswerer answer(ModalAnswerer::pressButton(QMessageBox::Ok));
    clickOk();
    EXPECT_TRUE(answer.answered());
    return answer.text();
}

void expectButtons(const QWidget *dialog, std::initializer_list<ButtonLook> buttons)
{
    for (const ButtonLook &b : buttons) {
        auto *button = dialog->findChild<QPushButton *>(b.name);
        ASSERT_TRUE(button) << b.name;
        EXPECT_EQ(button->text(), b.text);
        EXPECT_EQ(button->toolTip(), b.hint);
    }
}
