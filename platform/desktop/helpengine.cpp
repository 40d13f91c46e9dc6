// The help engine on a QTextBrowser.
#include "helpengine.h"

#include <QApplication>
#include <QFileInfo>
#include <QTextBrowser>
#include <QUrl>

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
    if (m_window)
        m_window->scrollToAnchor(topic);
}

void HelpEngine::showTopic(const QString &topic)
{
    showContents();
    jumpId(topic);
}
