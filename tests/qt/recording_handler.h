#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <functional>
#include <vector>

#include "ui/toolkit.h"

namespace skarvion::qt::test {

// A dialog handler that remembers every command and can react to them.
class RecordingHandler : public ui::DialogHandler {
public:
    void initialise(ui::Dialog& dialog) override {
        initialised = true;
        if (onInitialise) onInitialise(dialog);
    }
    void command(ui::Dialog& dialog, const ui::Command& command) override {
        commands.push_back(command);
        if (onCommand) onCommand(dialog, command);
    }
    void destroy(ui::Dialog&) override { destroyed = true; }

    int count(int control, ui::Notification what) const {
        int n = 0;
        for (const ui::Command& c : commands) n += c.control == control && c.what == what;
        return n;
    }

    bool initialised = false;
    bool destroyed = false;
    std::vector<ui::Command> commands;
    std::function<void(ui::Dialog&)> onInitialise;
    std::function<void(ui::Dialog&, const ui::Command&)> onCommand;
};

// Processes events until `done` holds or a generous bound has passed; never a fixed wait.
inline bool processEventsUntil(const std::function<bool()>& done, int boundMs = 5000) {
    QDeadlineTimer deadline(boundMs);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

}  // namespace skarvion::qt::test
