#include "ui/qt/desktop_notifier.h"

#ifdef SKARVION_HAVE_QT_DBUS
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QVariantMap>
#endif

namespace skarvion::qt {

#ifdef SKARVION_HAVE_QT_DBUS

namespace {

const char* const kService = "org.freedesktop.Notifications";
const char* const kPath = "/org/freedesktop/Notifications";

}  // namespace

struct DesktopNotifier::Bus {
    QDBusConnection connection;
};

DesktopNotifier::DesktopNotifier()
    : bus_(std::make_unique<Bus>(Bus{QDBusConnection::sessionBus()})) {}

DesktopNotifier::DesktopNotifier(const QDBusConnection& bus)
    : bus_(std::make_unique<Bus>(Bus{bus})) {}

DesktopNotifier::~DesktopNotifier() = default;

bool DesktopNotifier::notify(const QString& summary, const QString& body) {
    QDBusConnection& connection = bus_->connection;
    if (!connection.isConnected()) return false;
    QDBusConnectionInterface* bus = connection.interface();
    if (!bus) return false;
    // A service that is running, or one the bus starts when it is first called.
    if (!bus->isServiceRegistered(kService).value() &&
        !bus->activatableServiceNames().value().contains(kService)) {
        return false;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, "Notify");
    QVariantMap hints;
    // Ties the notice to the program's desktop entry (its name and icon).
    hints.insert("desktop-entry", QString(SKARVION_APP_ID));
    call << QString("Skarvion") << 0u << QString(SKARVION_APP_ID) << summary << body
         << QStringList() << hints << -1;
    // No answer is awaited: the window never waits on the notification service.
    call.setAutoStartService(true);
    return connection.send(call);
}

#else

// Built without Qt's D-Bus module: the desktop gets no notices.
struct DesktopNotifier::Bus {};

DesktopNotifier::DesktopNotifier() = default;
DesktopNotifier::~DesktopNotifier() = default;

bool DesktopNotifier::notify(const QString&, const QString&) {
    return false;
}

#endif

}  // namespace skarvion::qt
