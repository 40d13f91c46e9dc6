// MemoLogView: the log's lines appended to a QPlainTextEdit.
#include "memologview.h"

#include <QPlainTextEdit>
#include <QScrollBar>

void MemoLogView::clearLines()
{
    m_memo->clear();
}

void MemoLogView::appendLines(const QString &lines)
{
    m_memo->appendPlainText(lines);
    m_memo->verticalScrollBar()->setValue(m_memo->verticalScrollBar()->maximum());
}
