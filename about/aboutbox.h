// TAboutBox: the About box with the product texts and the three free-resource gauges.
#pragma once

#include "platform/desktop/sysresources.h"

#include <QDialog>
#include <QTimer>

#include <functional>
#include <memory>

namespace Ui {
class TAboutBox;
}
class QLabel;
class TGauge95;

class TAboutBox : public QDialog
{
    Q_OBJECT
public:
    // Where the free-resource percentages come from (GFSR_... in, 0..100 out).
    using ResourceSource = std::function<int(int)>;

    explicit TAboutBox(QWidget *parent = nullptr, ResourceSource source = GetFreeSystemResources);
    ~TAboutBox() override;

    // The main window's command: creates the box, shows it modally and destroys it once closed.
    // `settingsFile` is named on a line under the designed box (none when empty).
    static void execute(QWidget *parent, const QString &settingsFile = {},
                        ResourceSource source = GetFreeSystemResources);

    // Names the settings file on a line of its own under the designed box, which grows by it.
    void setSettingsFile(const QString &path);

    void FormActivate();
    void Timer1Timer();

protected:
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void showResource(QLabel *label, const char *name, TGauge95 *gauge, int percent);

    std::unique_ptr<Ui::TAboutBox> ui;
    ResourceSource m_source;
    QTimer Timer1;
};
