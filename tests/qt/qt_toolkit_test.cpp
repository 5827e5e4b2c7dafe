/*
 * Exercises the toolkit's close request and the identity the application gives its windows. The
 * close test lets a RecordingHandler destroy windows while the request is still running, then
 * checks who was asked and that the toolkit still works. The identity test compares the names Qt
 * holds once setApplicationIdentity has run with the text of the desktop entry file.
 */
#include "ui/qt/qt_toolkit.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTest>

#include "recording_handler.h"
#include "ui/qt/qt_dialog.h"

namespace skarvion::qt {
namespace {

using test::processEventsUntil;
using test::RecordingHandler;
using ui::Notification;

ui::DialogTemplate windowTemplate() {
    return ui::DialogTemplate{
        903,
        100,
        40,
        {ui::ControlSpec{ui::ControlKind::Button, 5, "Ping", ui::Place{4, 4, 40, 14}}}};
}

TEST(QtToolkitTest, RequestCloseAsksEveryWindowAsClosingByHandDoes) {
    QtToolkit toolkit;
    RecordingHandler first;
    RecordingHandler second;
    std::unique_ptr<ui::Dialog> one = toolkit.createDialog(windowTemplate(), first, nullptr);
    std::unique_ptr<ui::Dialog> two = toolkit.createDialog(windowTemplate(), second, nullptr);
    RecordingHandler paneHandler;
    // Created with the first window as its parent, the pane is not a top-level dialog: three
    // dialogs exist, but the toolkit lists two.
    std::unique_ptr<ui::Dialog> pane =
        toolkit.createDialog(windowTemplate(), paneHandler, one.get());
    EXPECT_EQ(toolkit.topLevelDialogs().size(), 2u);

    // The first window's handler shuts down by destroying both windows.
    first.onCommand = [&](ui::Dialog&, const ui::Command& c) {
        if (c.what != Notification::CloseRequested) return;
        pane.reset();
        // The second window goes before its turn comes, so its handler must count no close
        // request, and the toolkit must not touch it afterwards.
        two.reset();
        one.reset();
    };
    toolkit.requestClose();
    EXPECT_EQ(first.count(0, Notification::CloseRequested), 1);
    EXPECT_EQ(second.count(0, Notification::CloseRequested), 0);
    EXPECT_TRUE(paneHandler.commands.empty());
    EXPECT_TRUE(toolkit.topLevelDialogs().empty());

    // The handler is reused with its count still at 0, so the 1 below comes from this window
    // alone.
    std::unique_ptr<ui::Dialog> three = toolkit.createDialog(windowTemplate(), second, nullptr);
    toolkit.requestClose();
    EXPECT_EQ(second.count(0, Notification::CloseRequested), 1);
}

TEST(QtToolkitTest, TheWindowNamesItselfAsItsDesktopEntryDoes) {
    setApplicationIdentity();
    QFile entry(SKARVION_DESKTOP_ENTRY);
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly)) << SKARVION_DESKTOP_ENTRY;
    const QString text = QString::fromUtf8(entry.readAll());
    // The entry's name is the application id (the window's app id on Wayland) ...
    EXPECT_EQ(QFileInfo(entry).completeBaseName(), QGuiApplication::desktopFileName());
    // ... and its StartupWMClass the class of the window on X11, which is the application's
    // name.
    EXPECT_TRUE(text.contains("\nStartupWMClass=" + QCoreApplication::applicationName() + "\n"))
        << text.toStdString();
    // The newlines on both sides make this match a whole line, not part of a longer value or key.
    EXPECT_TRUE(text.contains("\nIcon=" + QGuiApplication::desktopFileName() + "\n"));
    EXPECT_TRUE(text.contains("\nExec=skarvion\n"));
}

}  // namespace
}  // namespace skarvion::qt
