// MemoLogView: the transfer log's lines in the main window's edit box.
#pragma once

#include "transfer/transferlogview.h"

class QPlainTextEdit;

// Shows the lines as they come, scrolled to the last one.
class MemoLogView : public TransferLogView
{
public:
    explicit MemoLogView(QPlainTextEdit *memo)
        : m_memo(memo)
    {}
    void clearLines() override;
    void appendLines(const QString &lines) override;
    void continueLastLine(const QString &text) override;

private:
    QPlainTextEdit *m_memo;
};
