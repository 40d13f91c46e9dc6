// TFormSetup: the installer's window, which copies the medium's files and makes the menu group.
#pragma once

#include "platform/ddeclientconv.h"
#include "platform/shortstring.h"

#include <QColor>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

namespace Ui {
class TFormSetup;
}

class TFormSetup : public QWidget
{
    Q_OBJECT
public:
    explicit TFormSetup(QWidget *parent = nullptr);
    ~TFormSetup() override;

    // The folder the files are taken from: the installer's own unless a test says otherwise.
    void setSourceDirectory(const ShortString &directory) { m_sourceDirectory = directory; }
    // How the program ends at once with an exit code; the message loop's exit by default.
    void setHalt(std::function<void(int)> halt) { m_halt = std::move(halt); }

    void FormActivate();
    void FormResize();
    void RepDestChange();
    void SetUpClick();
    void RunSetup();
    // False when the program was ended (a source that cannot be opened, a destination that
    // cannot be created).
    bool InstallFile(const ShortString &source, const ShortString &dest);

    // Texts of the LZ error codes; null for a result that is not one.
    static const char *lzErrorText(long result);

protected:
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void FormCreate();
    void CreateGroup(std::vector<ShortString> &commands, const ShortString &dest);
    void halt(int code);
    void setLddText(const ShortString &text);

    std::unique_ptr<Ui::TFormSetup> ui;
    DdeClientConv DdeClientConv1;
    QColor m_gradientBase;
    bool m_gradient = false;
    ShortString m_title;
    ShortString m_sourceDirectory;
    std::function<void(int)> m_halt;
    bool m_closed = false;
};
