// TFormSetup: the installer's window, which copies the medium's files and makes the menu group.
#pragma once

#include "platform/core/shortstring.h"
#include "platform/desktop/ddeclientconv.h"

#include <QByteArrayList>
#include <QColor>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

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

    // What the program's exit code is when the window is closed: 2 after a run that failed
    // (a file not installed, the menu group not made, an error that stopped it), else 0.
    int exitCode() const { return m_exitCode; }

    void FormActivate();
    void FormResize();
    void RepDestChange();
    void SetUpClick();
    void RunSetup();

    enum class InstallResult
    {
        Installed,
        Kept,   // the settings file there was kept, as the user asked
        Failed, // the copy failed; the run goes on with the next file
        Ended,  // the source cannot be opened or the destination created: the program ends
    };
    InstallResult InstallFile(const ShortString &source, const ShortString &dest);

    // Texts of the LZ error codes; null for a result that is not one.
    static const char *lzErrorText(long result);

    // The destination as it is used: "~" and a relative path taken from the home folder, "."
    // and ".." resolved, doubled '/' made single, ending with '/'.
    static QString normalizedDestination(const QString &typed);
    // Where the last run's destination is kept, to be proposed next time.
    static QString lastDestinationFile();

protected:
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void FormCreate();
    bool refuseDestination(const QString &dest);
    bool copyFiles(const ShortString &dest);
    bool CreateGroup(QByteArrayList &commands, const ShortString &dest);
    void finishRun(bool grouped);
    void giveBackForRetry();
    InstallResult endSetup(long code, const ShortString &source, const ShortString &dest,
                           int error);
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
    QStringList m_failedFiles; // the run's files that were not installed
    int m_exitCode = 0;
};
