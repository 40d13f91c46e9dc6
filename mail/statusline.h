// A one-line status panel whose text never sets the width of the window that holds it.
#pragma once

#include <QLabel>

// A plain-text QLabel for a status line: text() stays the whole text (for tests, assistive tools
// and the tooltip) while the panel shows as much as its width allows, elided at the end, and
// its size hints ignore the text, so that a long report (a server's error reply) cannot drive
// the window's width. A tooltip gives the whole text whenever it is cut.
class StatusLine : public QLabel
{
    Q_OBJECT
public:
    explicit StatusLine(QWidget *parent = nullptr);

    // The text as the panel paints it at its present width.
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // Where the text goes: the contents less the margin and the indent QLabel would leave.
    QRect textRect() const;
};
