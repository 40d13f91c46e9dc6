// The secure connections dialog: the extra CA file that https:// transfers trust.
#pragma once

#include "dialogs/optiondialog.h"

#include <memory>

class QFileDialog;
class SettingsStore;
namespace Ui {
class SecureConnectionsDialog;
}

// Edits `[TLS]` / `CAFile`: a PEM file of certificate authorities trusted besides the system's
// (a company's own CA), for the next transfer. OK stores the name as typed and saves; Cancel
// changes nothing.
class SecureConnectionsDialog : public OptionDialog
{
    Q_OBJECT
public:
    explicit SecureConnectionsDialog(SettingsStore &store, QWidget *parent = nullptr);
    ~SecureConnectionsDialog() override;

    // The menu command: shows the dialog modally and destroys it when it closes.
    static void execute(SettingsStore &store, QWidget *parent = nullptr);

    // The file picker of Browse (tests answer it).
    QFileDialog &fileDialog() { return *m_fileDialog; }

private:
    void FormActivate() override;
    void browse();
    void ok();

    std::unique_ptr<Ui::SecureConnectionsDialog> ui;
    std::unique_ptr<QFileDialog> m_fileDialog;
};
