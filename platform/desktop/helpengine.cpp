// The help engine on a QTextBrowser.
#include "helpengine.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QFileInfo>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextFrame>
#include <QUrl>

#include <algorithm>

namespace {

// The room added after the text, kept in the root frame's format beside its own margin.
constexpr int RoomAfterText = QTextFormat::UserProperty;

// The top of the block holding the anchor `name`, or -1 when there is none.
qreal topicTop(QTextDocument &document, const QString &name)
{
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().anchorNames().contains(name))
                return document.documentLayout()->blockBoundingRect(block).top();
    return -1;
}

// Gives the text enough room after it for the topic to come to the top of the window: a topic
// shorter than the window near the end would otherwise stay below the one before it.
void makeRoomForTopic(QTextBrowser &window, const QString &topic)
{
    QTextDocument &document = *window.document();
    QTextFrame *root = document.rootFrame();
    QTextFrameFormat format = root->frameFormat();
    const qreal margin = format.bottomMargin() - format.doubleProperty(RoomAfterText);
    format.setBottomMargin(margin);
    format.setProperty(RoomAfterText, 0.0);
    root->setFrameFormat(format);
    const qreal top = topicTop(document, topic);
    if (top < 0)
        return;
    const qreal below = document.documentLayout()->documentSize().height() - top;
    const qreal room = std::max<qreal>(0, window.viewport()->height() - below);
    format.setBottomMargin(margin + room);
    format.setProperty(RoomAfterText, room);
    root->setFrameFormat(format);
}

} // namespace

HelpEngine &HelpEngine::instance()
{
    static HelpEngine engine;
    return engine;
}

void HelpEngine::showContents()
{
    if (m_helpFile.isEmpty() || !QFileInfo(m_helpFile).isFile())
        return;
    if (!m_window) {
        m_window = new QTextBrowser;
        m_window->setObjectName(QStringLiteral("HelpWindow"));
        m_window->setAttribute(Qt::WA_DeleteOnClose);
        // The help window goes with the program: it must not keep it running once the main
        // window has closed.
        m_window->setAttribute(Qt::WA_QuitOnClose, false);
        m_window->setOpenExternalLinks(false);
        m_window->resize(560, 480);
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, m_window.data(), &QWidget::close);
    }
    // The file ends in .hlp, so say what it holds.
    m_window->setSource(QUrl::fromLocalFile(QFileInfo(m_helpFile).absoluteFilePath()),
                        QTextDocument::HtmlResource);
    m_window->setWindowTitle(m_window->documentTitle().isEmpty() ? QFileInfo(m_helpFile).fileName()
                                                                 : m_window->documentTitle());
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void HelpEngine::jumpId(const QString &topic)
{
    if (!m_window)
        return;
    makeRoomForTopic(*m_window, topic);
    m_window->scrollToAnchor(topic);
}

void HelpEngine::showTopic(const QString &topic)
{
    showContents();
    jumpId(topic);
}
