// tavrel-screenshots DIR: renders the windows as a user would see them, without a screen, into
// PNG files for review: the main window after start-up, the interface window with two simulated
// widgets and again once connected (with the widget's identity), the live bank and the universe
// overview during R, the overview during S, a graph of a recorded light show, and the health
// line's warning on a silent line.
#include <dlfcn.h>

#include <QCoreApplication>
#include <QFile>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "app/capture_commands.h"
#include "app/capture_watch.h"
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

using Clock = std::chrono::steady_clock;

// One step of a capture being shown: after `ms` from the plan's start, `action` runs; a step
// with a `stop` command then hands it to the capture loop.
struct Step {
    int ms = 0;
    std::function<void()> action;
    int stop = -1;
};

// Forwards to the real adapter, but answers polls with a plan: the stop command once `polls`
// have been made (a capture run for a while), or the steps of a timed plan.
class Scripted final : public ForwardingGui {
  public:
    explicit Scripted(Gui& inner) : ForwardingGui(inner) {}
    void Arm(long polls, int stop) { left_ = polls, stop_ = stop; }
    void Plan(std::vector<Step> steps) {
        steps_ = std::move(steps);
        next_ = 0;
        start_ = Clock::now();
    }

    Event PollEvent() override {
        Event e = inner_.PollEvent();
        if (left_ > 0 && --left_ == 0) return CommandEvent(stop_);
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start_);
        if (next_ < steps_.size() && elapsed.count() >= steps_[next_].ms) {
            const Step& step = steps_[next_++];
            if (step.action) step.action();
            if (step.stop >= 0) return CommandEvent(step.stop);
        }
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
    std::vector<Step> steps_;
    std::size_t next_ = 0;
    Clock::time_point start_;
};

bool Save(Gui& real, int window, const std::string& file) {
    bool ok = SaveWindowScreenshot(real, window, file);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", file.c_str());
    return ok;
}

void Type(Program& p, const std::string& digits) {
    for (char c : digits) AppendEntryDigit(p, c - '0');
}

struct SimLine {
    void (*setPacing)(const char*, int) = nullptr;
    void (*setSource)(const char*, int) = nullptr;
    void Set(int pacing, int source) const {
        if (setPacing != nullptr) setPacing(nullptr, pacing);
        if (setSource != nullptr) setSource(nullptr, source);
    }
};

int Shoot(Gui& real, const std::string& dir) {
    Scripted gui(real);
    SteadyTickCounter ticks;
    Program p(gui, ticks);
    p.driver.path =
        DriverPath(QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString(), "sim");
    InitialiseState(p);
    if (LoadDriver(p.driver) != 1) return 1;
    const SimLine line{reinterpret_cast<void (*)(const char*, int)>(
                           dlsym(p.driver.library, "TavrelSim_SetPacing")),
                       reinterpret_cast<void (*)(const char*, int)>(
                           dlsym(p.driver.library, "TavrelSim_SetSource"))};
    ListInterfaces(p);
    OpenMainWindow(p);
    OpenInterfaceWindow(p);
    LabelBankChannels(p, p.viewFirstChannel);
    ShowIdleHealth(p);
    bool ok = Save(real, MainWindowId, dir + "/main.png");
    CommandInterface(p);
    ok &= Save(real, InterfaceWindowId, dir + "/interface.png");
    CommandConnect(p);
    ok &= Save(real, InterfaceWindowId, dir + "/identity.png");
    HideInterfaceWindow(p);

    // The light show at its own pace: R, with the bank and then the overview shown.
    line.Set(TAVREL_SIM_PACING_REALTIME, TAVREL_SIM_SOURCE_LIGHT_SHOW);
    gui.Plan({{1500, [&] { ok &= Save(real, MainWindowId, dir + "/listen.png"); }},
              {1600, [&] { gui.SelectTab(kMainPanel, kUniverseTab); }},  // the user's click
              {3000, [&] { ok &= Save(real, MainWindowId, dir + "/universe.png"); }, kCmdListen}});
    CommandListen(p);
    // S on the same tab: the health line counts the frames.
    gui.Plan({{2000, [&] { ok &= Save(real, MainWindowId, dir + "/raw.png"); }, kCmdRawRecording}});
    CommandRawRecording(p);

    // The show read as fast as it can be generated, for a long recording to graph.
    line.Set(TAVREL_SIM_PACING_AS_FAST_AS_READ, TAVREL_SIM_SOURCE_LIGHT_SHOW);
    gui.Plan({});
    gui.Arm(1500, kCmdRawRecording);
    CommandRawRecording(p);
    Type(p, "1");
    GraphCommand(p, kCmdGraph);
    ok &= Save(real, MainWindowId, dir + "/graph.png");

    // A line that carries nothing: the warning.
    line.Set(TAVREL_SIM_PACING_REALTIME, TAVREL_SIM_SOURCE_NONE);
    gui.Plan(
        {{2300, [&] { ok &= Save(real, MainWindowId, dir + "/silence.png"); }, kCmdRawRecording}});
    CommandRawRecording(p);
    return ok ? 0 : 1;
}

}  // namespace
}  // namespace tavrel

int main(int argc, char** argv) {
    std::string dir = argc > 1 ? argv[1] : "docs/screenshots";
    tavrel::QtSession session(argc, argv);
    return tavrel::Shoot(session.gui(), dir);
}
