// MemoLogView: the log's lines appended to a QPlainTextEdit.
#include "memologview.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>

void MemoLogView::clearLines()
{
    m_memo->clear();
}

void MemoLogView::appendLines(const QString &lines)
{
    // appendPlainText starts a new paragraph itself, so `lines` needs no line end in front.
    m_memo->appendPlainText(lines);
    m_memo->verticalScrollBar()->setValue(m_memo->verticalScrollBar()->maximum());
}

void MemoLogView::continueLastLine(const QString &text)
{
    // A separate cursor, so the widget's own is not moved to the end; insertText opens no
    // paragraph, which keeps the text on the last line.
    QTextCursor end(m_memo->document());
    end.movePosition(QTextCursor::End);
    end.insertText(text);
    m_memo->verticalScrollBar()->setValue(m_memo->verticalScrollBar()->maximum());
}
