// The desktop notification, against a session bus of the test's own with a stand-in for the
// desktop's notification service: what reaches the service.
#include <signal.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusVirtualObject>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "qt_fixture.h"

namespace tavrel::test {
namespace {

constexpr const char* kDaemon = "/usr/bin/dbus-daemon";

// The notification service: takes the calls made to its path and answers each with an id.
class FakeNotifications final : public QDBusVirtualObject {
  public:
    std::vector<QDBusMessage> calls;
    QString introspect(const QString& /*path*/) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        calls.push_back(message);
        connection.send(message.createReply(QVariant::fromValue(1u)));
        return true;
    }
};

// A bus daemon of the test's own, ended with the test.
class SessionBus {
  public:
    SessionBus() {
        FILE* out =
            popen("/usr/bin/dbus-daemon --session --fork --print-address=1 --print-pid=1", "r");
        if (out == nullptr) return;
        char line[512] = {};
        if (std::fgets(line, sizeof line, out) != nullptr) address_ = line;
        if (std::fgets(line, sizeof line, out) != nullptr) pid_ = std::atoi(line);
        pclose(out);
        while (!address_.empty() && address_.back() == '\n') address_.pop_back();
    }
    ~SessionBus() {
        if (pid_ > 0) kill(pid_, SIGTERM);
    }
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;
    const std::string& Address() const { return address_; }

  private:
    std::string address_;
    pid_t pid_ = -1;
};

class NotifyTest : public QtAdapterTest {
  protected:
    void SetUp() override {
        unsetenv("TAVREL_TEST_ANSWER");
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
};

// Each test runs in a process of its own (the session bus is taken once per process).
TEST_F(NotifyTest, TheTextsReachTheDesktopsService) {
    if (::access(kDaemon, X_OK) != 0) GTEST_SKIP() << kDaemon << " not installed";
    SessionBus bus;
    ASSERT_FALSE(bus.Address().empty()) << "dbus-daemon gave no address";
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.Address().c_str(), 1);
    QDBusConnection service =
        QDBusConnection::connectToBus(QString::fromStdString(bus.Address()), "notifications");
    ASSERT_TRUE(service.isConnected());
    FakeNotifications desktop;
    ASSERT_TRUE(service.registerVirtualObject("/org/freedesktop/Notifications", &desktop));
    ASSERT_TRUE(service.registerService("org.freedesktop.Notifications"));

    gui.Notify("Tavrel : surveillance", "Moment 1 : perte-signal à 21:43:07");
    QElapsedTimer waited;
    waited.start();
    while (desktop.calls.empty() && waited.elapsed() < 10'000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_EQ(desktop.calls.size(), 1u);
    const QDBusMessage& call = desktop.calls[0];
    EXPECT_EQ(call.interface(), "org.freedesktop.Notifications");
    EXPECT_EQ(call.member(), "Notify");
    const QList<QVariant> args = call.arguments();
    ASSERT_EQ(args.size(), 8);
    EXPECT_EQ(args[0].toString(), "Tavrel");
    EXPECT_EQ(args[3].toString(), "Tavrel : surveillance");
    EXPECT_EQ(args[4].toString(), "Moment 1 : perte-signal à 21:43:07");
    EXPECT_EQ(args[7].toInt(), -1) << "the desktop's own time-out";
    service.unregisterService("org.freedesktop.Notifications");
    QDBusConnection::disconnectFromBus("notifications");
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

}  // namespace
}  // namespace tavrel::test
