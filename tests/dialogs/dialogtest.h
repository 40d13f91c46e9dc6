// What the dialog tests share: a settings file to start from, rendered colours, the help window.
#pragma once

#include "settings/settingsstore.h"

#include "tempdir.h"

#include <QColor>
#include <QDialog>
#include <QString>

#include <functional>
#include <initializer_list>
#include <memory>

class QWidget;

// A settings store on a file in a temporary folder, saved once so that the file exists.
struct StoreOnFile
{
    TempDir dir;
    std::unique_ptr<SettingsStore> store;

    StoreOnFile();
    QByteArray file() const { return dir.read("sitelark.ini"); }
    // A store loaded afresh from the file, as the next run would see it.
    SettingsStore reloaded() const;
    // Points the store at a folder that does not exist, so that the next save fails.
    void breakFile();
    // The report of a save once the file is broken: the designed text and why.
    QString brokenFileReport() const;
};

// An application palette whose base, button-face and disabled colours all differ, so that a
// field drawn on the wrong one shows; the usual palette is back when it goes.
class DistinctPalette
{
public:
    DistinctPalette();
    ~DistinctPalette();

private:
    QPalette m_saved;
};

// The background colour a field is drawn with, taken from its rendering.
QColor renderedBackground(QWidget *field);
QColor systemColour(QWidget *field, QPalette::ColorRole role);

// Shows the dialog (without a nested loop, so the test can drive it) and waits until it is active.
void showAndActivate(QDialog *dialog);

// A help file whose topics lie far apart; `topicShown()` is the topic at the top of the help
// window.
class HelpFile
{
public:
    HelpFile();
    ~HelpFile();
    QString topicShown() const;

private:
    TempDir m_dir;
};

// Runs `clickOk`, which must end in a failed save, and returns the text of the error report.
QString failedSaveReport(const std::function<void()> &clickOk);

// A push button's designed caption and hint; the button is found by its object name.
struct ButtonLook
{
    const char *name, *text, *hint;
};
void expectButtons(const QWidget *dialog, std::initializer_list<ButtonLook> buttons);
