// OptionDialog: the frame, activation, help and save of the option dialogs.
#include "optiondialog.h"

#include "dialogs/dialoglook.h"
#include "platform/desktop/application.h"
#include "platform/desktop/helpengine.h"
#include "settings/settingsstore.h"

#include <QPushButton>
#include <QShowEvent>

// Derived dialogs build their controls, then call setUpButtons and prepare; each later show that
// the program makes reloads the fields through FormActivate, and save writes out the store, which
// is held by reference.
OptionDialog::OptionDialog(SettingsStore &store, QString helpTopic, QWidget *parent)
    : QDialog(parent)
    , m_store(store)
    , m_helpTopic(std::move(helpTopic))
{}

void OptionDialog::prepare(bool closeBox)
{
    prepareDialog(this, closeBox);
}

void OptionDialog::setUpButtons(QPushButton *ok, QPushButton *cancel, QPushButton *help)
{
    setButtonPicture(ok, ButtonKind::OK);
    setButtonPicture(cancel, ButtonKind::Cancel);
    setButtonPicture(help, ButtonKind::Help);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void OptionDialog::showHelp()
{
    HelpEngine::instance().showTopic(m_helpTopic);
}

bool OptionDialog::save()
{
    bool saved = false;
    // An exception from SaveSettings skips the assignment, so saved stays false.
    reportErrors([&] {
        m_store.SaveSettings();
        saved = true;
    });
    return saved;
}

void OptionDialog::showEvent(QShowEvent *event)
{
    // A spontaneous show, such as restoring a minimised window, must not reload the fields over
    // unsaved edits.
    if (!event->spontaneous()) {
        centreOnScreen(this);
        FormActivate();
    }
    QDialog::showEvent(event);
}
