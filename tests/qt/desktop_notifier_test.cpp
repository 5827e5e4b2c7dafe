/*
 * Runs a message bus private to each test and checks what DesktopNotifier sends over it.
 * PrivateBus starts dbus-daemon and hands out its address; FakeNotifications is then registered on
 * one connection, and the notifier talks to it through another. Calls arrive through the Qt event
 * loop, so the tests process events before they read what was recorded. Without
 * SKARVION_HAVE_QT_DBUS nothing here is compiled, and where the bus cannot start the tests are
 * skipped.
 */
#include "ui/qt/desktop_notifier.h"

#include <gtest/gtest.h>

#ifdef SKARVION_HAVE_QT_DBUS

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QObject>
#include <QProcess>
#include <QStandardPaths>
#include <QVariantMap>
#include <vector>

#include "recording_handler.h"
#include "support/temp_dir.h"

namespace skarvion::qt {
namespace {

using test::processEventsUntil;

// A notification service of the test's own, answering on a bus of the test's own.
class FakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Call {
        QString application;
        QString icon;
        QString summary;
        QString body;
        QVariantMap hints;
    };
    // In the order of arrival; its size also gives the id of the newest notice.
    std::vector<Call> calls;

public slots:
    // The bus finds this slot by its name and parameter types, so the unused parameters have to
    // stay for the signature to match what a notifier calls.
    uint Notify(const QString& application, uint replaces, const QString& icon,
                const QString& summary, const QString& body, const QStringList& actions,
                const QVariantMap& hints, int timeout) {
        (void)replaces;
        (void)actions;
        (void)timeout;
        calls.push_back({application, icon, summary, body, hints});
        // The call is stored first, so the first notice gets id 1 and 0 is not handed out.
        return static_cast<uint>(calls.size());
    }
};

// A message bus on a socket in a temporary directory, that knows no services to start.
class PrivateBus {
public:
    // Returns false if the program is not installed, does not start within five seconds or prints
    // no address.
    bool start() {
        if (QStandardPaths::findExecutable("dbus-daemon").isEmpty()) return false;
        const std::string config = dir.write(
            "bus.conf",
            "<busconfig><type>session</type><listen>unix:dir=" + dir.path() +
                "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                "<allow own=\"*\"/></policy></busconfig>\n");
        // With --nofork the daemon stays the very process that QProcess started, which the
        // destructor can then end. --print-address=1 writes the address to standard output, where
        // the readLine below picks it up.
        daemon.start("dbus-daemon", {"--nofork", "--print-address=1",
                                     "--config-file=" + QString::fromStdString(config)});
        if (!daemon.waitForStarted(5000)) return false;
        if (!processEventsUntil([&] { return daemon.canReadLine(); })) return false;
        address = QString::fromUtf8(daemon.readLine()).trimmed();
        return !address.isEmpty();
    }
    // This runs before the members are destroyed, so the daemon is told to end while the directory
    // with its configuration and socket still exists.
    ~PrivateBus() {
        daemon.terminate();
        daemon.waitForFinished(5000);
    }

    skarvion::test::TempDir dir;
    QProcess daemon;
    QString address;
};

TEST(DesktopNotifier, ANoticeReachesTheNotificationServiceWithTheProgramsName) {
    PrivateBus bus;
    if (!bus.start()) GTEST_SKIP() << "no dbus-daemon to run a bus of our own";
    QDBusConnection service = QDBusConnection::connectToBus(bus.address, "notification-service");
    ASSERT_TRUE(service.isConnected());
    FakeNotifications fake;
    // The object is exported before the service name is taken, so whoever finds the name also
    // finds the object behind it.
    ASSERT_TRUE(service.registerObject("/org/freedesktop/Notifications", &fake,
                                       QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(service.registerService("org.freedesktop.Notifications"));

    // The connection needs a name of its own: connectToBus with a name already in use would give
    // back the existing connection.
    DesktopNotifier notifier(QDBusConnection::connectToBus(bus.address, "notifier"));
    EXPECT_TRUE(notifier.notify("Download complete", "song & dance.mp3"));
    ASSERT_TRUE(processEventsUntil([&] { return !fake.calls.empty(); }));
    ASSERT_EQ(fake.calls.size(), 1u);
    EXPECT_EQ(fake.calls[0].application, "Skarvion");
    EXPECT_EQ(fake.calls[0].icon, SKARVION_APP_ID);
    EXPECT_EQ(fake.calls[0].summary, "Download complete");
    EXPECT_EQ(fake.calls[0].body, "song & dance.mp3");
    EXPECT_EQ(fake.calls[0].hints.value("desktop-entry").toString(), SKARVION_APP_ID);
    // Qt keeps connections by name for the whole process; dropping them here keeps them from
    // outliving this test's bus.
    QDBusConnection::disconnectFromBus("notifier");
    QDBusConnection::disconnectFromBus("notification-service");
}

TEST(DesktopNotifier, WithoutAServiceOrABusANoticeGoesNowhere) {
    PrivateBus bus;
    if (!bus.start()) GTEST_SKIP() << "no dbus-daemon to run a bus of our own";
    // The bus runs but nobody owns the notification name, and its configuration lists no service
    // that it could start for it.
    DesktopNotifier lonely(QDBusConnection::connectToBus(bus.address, "lonely"));
    EXPECT_FALSE(lonely.notify("Download failed", "song.mp3: Error"));
    QDBusConnection::disconnectFromBus("lonely");

    // The second case has no bus at all: nothing listens at a path in this fresh directory.
    skarvion::test::TempDir nowhere;
    DesktopNotifier unconnected(QDBusConnection::connectToBus(
        "unix:path=" + QString::fromStdString(nowhere.file("bus")), "nowhere"));
    EXPECT_FALSE(unconnected.notify("Download failed", "song.mp3: Error"));
    QDBusConnection::disconnectFromBus("nowhere");
}

}  // namespace
}  // namespace skarvion::qt

#include "desktop_notifier_test.moc"

#endif
