#pragma once

#include <QString>
#include <memory>

class QDBusConnection;

namespace skarvion::qt {

// Notices in the desktop's notification area, through the freedesktop notification service on
// the session bus. Where there is no bus, or nothing on it answers to that service, a notice
// goes nowhere and nothing else happens. Sending never waits for the service's answer.
class DesktopNotifier {
public:
    // On the session bus.
    DesktopNotifier();
#ifdef SKARVION_HAVE_QT_DBUS
    // On the bus of this connection (a test's own bus).
    explicit DesktopNotifier(const QDBusConnection& bus);
#endif
    ~DesktopNotifier();
    DesktopNotifier(const DesktopNotifier&) = delete;
    DesktopNotifier& operator=(const DesktopNotifier&) = delete;

    // True when the notice was handed to a notification service.
    bool notify(const QString& summary, const QString& body);

private:
    struct Bus;
    std::unique_ptr<Bus> bus_;
};

}  // namespace skarvion::qt
