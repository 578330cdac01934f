// Desktop notifications through freedesktop's notification service on the session bus: sent
// without waiting for an answer, so that a capture never waits on the desktop. Without a session
// bus nothing is shown; a desktop without the service drops the message.
#include <unistd.h>

#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/qt/qt_adapter.h"

namespace tavrel::qt {

namespace {

// A session bus to speak to: named in the environment, or the user's own socket. Without one
// the bus library would start a bus of its own (autolaunch), which a notification is not worth.
bool SessionBusNamed() {
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr) return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    return runtime != nullptr && runtime[0] == '/' &&
           ::access((std::string(runtime) + "/bus").c_str(), F_OK) == 0;
}

}  // namespace

void QtGui::Notify(const std::string& title, const std::string& text) {
    // Test runs read it from stdout, as they read the boxes.
    if (std::getenv("TAVREL_TEST_ANSWER") != nullptr) {
        const std::string line = "NOTIFICATION " + title + ": " + text + "\n";
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
        return;
    }
    if (!SessionBusNamed()) return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // Application, replaced id, icon, summary, body, actions, hints, time-out (the server's).
    call << QStringLiteral("Tavrel") << 0u << QStringLiteral("tavrel")
         << QString::fromStdString(title) << QString::fromStdString(text) << QStringList()
         << QVariantMap() << -1;
    bus.send(call);
}

}  // namespace tavrel::qt
