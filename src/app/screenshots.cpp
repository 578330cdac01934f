// tavrel-screenshots DIR: renders the windows as a user would see them, without a screen, into
// PNG files for review: the main window after start-up, the interface window with two simulated
// widgets, the live bank during R and a graph of a recorded light show.
#include <dlfcn.h>

#include <QCoreApplication>
#include <QFile>
#include <cstdio>
#include <string>

#include "app/capture_commands.h"
#include "app/commands.h"
#include "app/graph_command.h"
#include "app/interface_commands.h"
#include "app/program.h"
#include "app/startup.h"
#include "app/windows.h"
#include "display/interface_window.h"
#include "display/main_window.h"
#include "drivers/sim/sim_control.h"
#include "platform/forwarding_gui.h"
#include "platform/qt/qt_gui.h"
#include "platform/qt/qt_screenshot.h"

namespace tavrel {
namespace {

// Forwards to the real adapter, but answers polls with `stop` once `polls` have been made, so
// that a capture mode can be run for a while and then stopped.
class StopAfterPolls final : public ForwardingGui {
  public:
    explicit StopAfterPolls(Gui& inner) : ForwardingGui(inner) {}
    void Arm(long polls, int stop) { left_ = polls, stop_ = stop; }

    Event PollEvent() override {
        Event e = inner_.PollEvent();
        if (left_ > 0 && --left_ == 0) return CommandEvent(stop_);
        return e;
    }
    MessageAnswer ShowMessage(const std::string& t, const std::string& x,
                              MessageButtons b) override {
        std::printf("message: %s: %s\n", t.c_str(), x.c_str());
        return b == MessageButtons::YesNo ? MessageAnswer::Yes : MessageAnswer::Ok;
    }

  private:
    long left_ = 0;
    int stop_ = kCmdEscape;
};

bool Save(Gui& real, int window, const std::string& file) {
    bool ok = SaveWindowScreenshot(real, window, file);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", file.c_str());
    return ok;
}

void Type(Program& p, const std::string& digits) {
    for (char c : digits) AppendEntryDigit(p, c - '0');
}

int Shoot(Gui& real, const std::string& dir) {
    StopAfterPolls gui(real);
    SteadyTickCounter ticks;
    Program p(gui, ticks);
    p.driver.path =
        DriverPath(QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString(), "sim");
    InitialiseState(p);
    if (LoadDriver(p.driver) != 1) return 1;
    ListInterfaces(p);
    OpenMainWindow(p);
    OpenInterfaceWindow(p);
    LabelBankChannels(p, p.viewFirstChannel);
    bool ok = Save(real, MainWindowId, dir + "/main.png");
    CommandInterface(p);
    ok &= Save(real, InterfaceWindowId, dir + "/interface.png");
    CommandConnect(p);
    HideInterfaceWindow(p);

    // The light show, read as fast as it can be generated.
    auto setPacing = reinterpret_cast<void (*)(const char*, int)>(
        dlsym(p.driver.library, "TavrelSim_SetPacing"));
    if (setPacing != nullptr) setPacing(nullptr, TAVREL_SIM_PACING_AS_FAST_AS_READ);
    gui.Arm(3000, kCmdListen);
    CommandListen(p);
    ok &= Save(real, MainWindowId, dir + "/listen.png");
    gui.Arm(1500, kCmdRawRecording);
    CommandRawRecording(p);
    Type(p, "1");
    GraphCommand(p, kCmdGraph);
    ok &= Save(real, MainWindowId, dir + "/graph.png");
    return ok ? 0 : 1;
}

}  // namespace
}  // namespace tavrel

int main(int argc, char** argv) {
    std::string dir = argc > 1 ? argv[1] : "docs/screenshots";
    tavrel::QtSession session(argc, argv);
    return tavrel::Shoot(session.gui(), dir);
}
