// The help engine: one non-modal window on the application's HTML help file.
#pragma once

#include <QPointer>
#include <QString>
#include <QTextBrowser>

class HelpEngine
{
public:
    static HelpEngine &instance();

    void setHelpFile(const QString &path) { m_helpFile = path; }
    const QString &helpFile() const { return m_helpFile; }

    // Opens the contents of the help file; does nothing when the file is missing.
    void showContents();
    // The JumpID macro: scrolls the help window to the topic whose id (or <a name>) is `topic`.
    void jumpId(const QString &topic);
    // Contents, then the topic: what every help command asks for.
    void showTopic(const QString &topic);

    // The help window, null until it was first opened.
    QTextBrowser *window() const { return m_window; }

private:
    QString m_helpFile;
    QPointer<QTextBrowser> m_window;
};
