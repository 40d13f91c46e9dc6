// OptionDialog: what the option dialogs share: their frame, their activation, help and save.
#pragma once

#include <QDialog>
#include <QString>

#include <utility>

class QPushButton;
class QShowEvent;
class SettingsStore;

// Each time it is shown the dialog is centred (its size is final by then: a caller may have
// lengthened a label) and reads the store into its fields; its Help button opens its topic; OK
// saves the whole store, a failure being reported while the program goes on.
class OptionDialog : public QDialog
{
    Q_OBJECT
public:
    // The menu command: shows a `Dialog` made of `args` modally and destroys it when it closes.
    template <typename Dialog, typename... Args> static int execute(Args &&...args)
    {
        Dialog dialog(std::forward<Args>(args)...);
        return dialog.exec();
    }

protected:
    OptionDialog(SettingsStore &store, QString helpTopic, QWidget *parent);

    // Frames the dialog once its controls are made (see prepareDialog).
    void prepare(bool closeBox);
    // The pictures of its OK, Cancel and Help buttons; Cancel closes the dialog.
    void setUpButtons(QPushButton *ok, QPushButton *cancel, QPushButton *help);
    // Opens the dialog's help topic.
    void showHelp();
    // Saves the whole store; false (the failure reported) when it could not be written.
    bool save();

    // Fills the fields from the store.
    virtual void FormActivate() = 0;
    void showEvent(QShowEvent *event) override;

    SettingsStore &m_store;

private:
    QString m_helpTopic;
};
