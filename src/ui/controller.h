#pragma once
// Binds the main window's buttons and the check timer to their commands and lets the check pass
// and the settings reach the window's fields.
#include <QObject>
#include <QString>
#include <memory>
#include <string>

#include "pass/pass.h"
#include "ui/mainwindow.h"

namespace tq::app {
class CheckTimer;
}

namespace tq::settings {
class SettingsFiles;
}

namespace tq::ui {

class OpenDialog;

class Controller : public QObject {
    Q_OBJECT
public:
    // Binds the window's controls to the commands. `fetch` serves every check of the pass.
    static std::unique_ptr<Controller> bind(MainWindow& window, check::FetchPage fetch);
    ~Controller() override;

    // The window-created step: skin first, then the saved list and feature string.
    void windowCreated();
    // Right after the window is shown: a settings file that exists but could not be loaded is
    // named in a notice, posted to the event loop so that the window paints behind it.
    void windowShown();
    // Before the process leaves: the checks handed to the history are recorded.
    void finishHistory();

    // The commands, each run on the window thread.
    void countAddresses();
    void importAddresses();
    void clearAddresses();
    void copyAddresses();
    void saveSettings();
    void start();
    void stop();
    void clearResults();

    check::CheckPass& pass() { return *pass_; }
    // What the pass's chains read, as the window keeps it.
    check::PassFrontEnd& fields();
    OpenDialog& openDialog() { return *openDialog_; }
    // The check timer, owned here: its ticks start a pass; stopped until given a period.
    app::CheckTimer& timer() { return *timer_; }

private:
    class Fields;
    class SettingsAccess;

    Controller(MainWindow& window, check::FetchPage fetch);
    void connectCommands();
    // The address box's text, kept until the box changes so that repeated reads of an
    // unchanged list hand out the same buffer.
    std::shared_ptr<const std::string> addressListNow();

    // The window outlives the controller; so do its controls.
    const MainWindow::Controls& c_;
    app::CheckTimer* timer_;
    OpenDialog* openDialog_;
    std::unique_ptr<Fields> fields_;
    std::unique_ptr<SettingsAccess> settings_;
    std::unique_ptr<settings::SettingsFiles> settingsFiles_;
    // Last, so it goes first: destroying it waits for its chains, which post to the fields.
    std::unique_ptr<check::CheckPass> pass_;
};

}  // namespace tq::ui
