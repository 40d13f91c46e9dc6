// OptionDialog: the frame, activation, help and save of the option dialogs.
#include "optiondialog.h"

#include "dialogs/dialoglook.h"
#include "platform/application.h"
#include "platform/helpengine.h"
#include "settings/settingsstore.h"

#include <QShowEvent>

OptionDialog::OptionDialog(SettingsStore &store, QString helpTopic, QWidget *parent)
    : QDialog(parent)
    , m_store(store)
    , m_helpTopic(std::move(helpTopic))
{}

void OptionDialog::prepare(bool closeBox)
{
    prepareDialog(this, closeBox);
}

void OptionDialog::showHelp()
{
    HelpEngine::instance().showTopic(m_helpTopic);
}

bool OptionDialog::save()
{
    bool saved = false;
    reportErrors([&] {
        m_store.SaveSettings();
        saved = true;
    });
    return saved;
}

void OptionDialog::showEvent(QShowEvent *event)
{
    if (!event->spontaneous()) {
        centreOnScreen(this);
        FormActivate();
    }
    QDialog::showEvent(event);
}
