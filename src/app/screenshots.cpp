// tavrel-screenshots DIR: renders the windows as a user would see them, without a screen, into
// PNG files for review: the main window after start-up, the interface window with two simulated
// widgets, with a refused Connection's reason (a long one too, and the health line with it) and
// once connected (with the widget's identity) and with both widgets connected as two lines,
// the live bank and the universe overview during R
// (a reference taken for the flicker finder), the overview during S in per cent, a graph of a
// recorded light show with its events marked, the events tab, and the health line's warning on
// a silent line; three lines of one show laid over each other on the graph and compared.
// The same on every run, but for the elapsed time and the times of the events.
//
// tavrel-screenshots --live: the program on the simulated widgets, connected, for a person or
// xdotool to drive, where each capture finds events in the line as a faulty one would give
// them (a stand-in for the detector, to try the events tab by hand).
#include <dlfcn.h>

#include <QCoreApplication>
#include <QFile>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "app/capture_commands.h"
#include "app/capture_loop.h"
#include "app/capture_watch.h"
#include "app/commands.h"
#include "app/graph_command.h"
#include "app/interface_commands.h"
#include "app/program.h"
#include "app/startup.h"
#include "app/windows.h"
#include "display/events.h"
#include "display/graph.h"
#include "display/interface_window.h"
#include "display/main_window.h"
#include "display/universe.h"
#include "drivers/sim/sim_control.h"
#include "platform/forwarding_gui.h"
#include "platform/qt/qt_gui.h"
#include "platform/qt/qt_screenshot.h"

namespace tavrel {
namespace {

// One step of a capture being shown: at poll `poll` of the plan, `action` runs; a step with a
// `stop` command then hands it to the capture loop.
struct Step {
    long poll = 0;
    std::function<void()> action;
    int stop = -1;
};

// Forwards to the real adapter, but answers polls with a plan, and never sleeps: what the shots
// show follows the polls and the show's own clock, never the time a machine takes.
class Scripted final : public ForwardingGui {
  public:
    explicit Scripted(Gui& inner) : ForwardingGui(inner) {}
    void Plan(std::vector<Step> steps) {
        steps_ = std::move(steps);
        next_ = 0;
        polls_ = 0;
    }

    Event PollEvent() override {
        Event e = inner_.PollEvent();
        ++polls_;
        while (next_ < steps_.size() && polls_ >= steps_[next_].poll) {
            const Step& step = steps_[next_++];
            if (step.action) step.action();
            if (step.stop >= 0) return CommandEvent(step.stop);
        }
        return e;
    }
    void WaitForActivity(std::span<const int> fds, int) override { inner_.WaitForActivity(fds, 0); }
    MessageAnswer ShowMessage(const std::string& t, const std::string& x,
                              MessageButtons b) override {
        std::printf("message: %s: %s\n", t.c_str(), x.c_str());
        return b == MessageButtons::YesNo ? MessageAnswer::Yes : MessageAnswer::Ok;
    }

  private:
    std::vector<Step> steps_;
    std::size_t next_ = 0;
    long polls_ = 0;
};

// The refresh clock of the shots: the light show's own time, its frames at 44 a second, so that
// rates and marks come out the same on every run; on a silent line, 10 ms a reading.
class ShowClock final : public TickCounter {
  public:
    std::uint64_t (*framesSent)(const char*) = nullptr;
    std::string serial;
    bool silent = false;
    std::uint32_t Now() override {
        if (!silent && framesSent != nullptr)
            now_ = static_cast<std::uint32_t>(framesSent(serial.c_str()) * 1000 / 44);
        else
            now_ += 10;
        return now_;
    }

  private:
    std::uint32_t now_ = 0;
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

template <typename Fn>
Fn SimFunction(const Program& p, const char* name) {
    return reinterpret_cast<Fn>(dlsym(p.driver.library, name));
}

// What a faulty line would have left in an evening's recording: events over 47 minutes and
// the intervals of a console at 30 frames a second that stutters now and then.
void AddLineEvents(Program& p) {
    struct Planned {
        std::int32_t ms;
        LineEventKind kind;
        std::uint16_t channel;
        std::int32_t from, to;
        std::uint32_t count;
    };
    using K = LineEventKind;
    const Planned planned[] = {
        {12345, K::StartCode, 0, 0, 0xCC, 3},    {95012, K::Flicker, 1, 255, 0, 23},
        {181470, K::Stall, 0, 33, 187, 0},       {240118, K::Flicker, 25, 128, 240, 46},
        {377903, K::Damaged, 0, 0x02, 0, 4},     {412066, K::Flicker, 1, 255, 12, 23},
        {598201, K::SlotCount, 0, 512, 24, 0},   {598934, K::SlotCount, 0, 24, 512, 0},
        {701552, K::Stall, 0, 33, 201, 0},       {844020, K::Flicker, 25, 128, 0, 23},
        {1010987, K::SignalLost, 0, 0, 0, 0},    {1012387, K::SignalBack, 0, 0, 0, 1400},
        {1250043, K::Dropped, 0, 0, 0, 12},      {1491230, K::Flicker, 1, 255, 40, 69},
        {1703377, K::Stall, 0, 33, 176, 0},      {1904500, K::Flicker, 330, 0, 255, 23},
        {2111010, K::StartCode, 0, 0, 0x17, 1},  {2380666, K::Flicker, 1, 255, 0, 23},
        {2566600, K::Damaged, 0, 0x04, 0, 1},    {2702093, K::Stall, 0, 33, 194, 0},
        {2844271, K::Flicker, 25, 128, 255, 23},
    };
    for (const Planned& e : planned) p.events.Add({e.ms, e.kind, e.channel, e.from, e.to, e.count});
    for (int i = 0; i < 85000; ++i)
        p.intervals.Add(i % 15000 == 700 ? 176 + i % 29 : i % 97 == 0 ? 34 : i % 89 == 0 ? 32 : 33);
    p.intervals.Add(66);  // a frame lost on the way
}

// Finds "events" in what a capture records: every 40th record an event of the next kind of a
// faulty line's, and in S each frame's interval.
class LineFaults final : public CaptureHook {
  public:
    explicit LineFaults(Program& p) : events_(p.events), intervals_(p.intervals) {}
    void Started(const Program&) override { seen_ = 0; }
    void Turn(const Program& p) override {
        using K = LineEventKind;
        static constexpr LineEvent kCycle[] = {
            {0, K::Flicker, 1, 255, 0, 23},   {0, K::Stall, 0, 23, 187, 0},
            {0, K::Flicker, 25, 128, 0, 46},  {0, K::Damaged, 0, 2, 0, 3},
            {0, K::SlotCount, 0, 512, 24, 0}, {0, K::Flicker, 330, 0, 255, 23},
        };
        const auto count = static_cast<std::size_t>(p.FrameLog.SnapshotCount());
        for (; seen_ < count; ++seen_) {
            const std::int32_t time = p.FrameLog.At(seen_).timeMs;
            if (seen_ > 0 && p.recording.mode == RecordingMode::Raw) intervals_.Add(time - last_);
            last_ = time;
            if (seen_ % 40 != 39) continue;
            LineEvent e = kCycle[seen_ / 40 % std::size(kCycle)];
            e.timeMs = time;
            events_.Add(e);
        }
    }
    void Ended(const Program&) override {}

  private:
    EventLog& events_;
    FrameIntervals& intervals_;
    std::size_t seen_ = 0;
    std::int32_t last_ = 0;
};

// What the three lines' detectors would find, on "Événements": line 2's wrong levels and its
// lost frame, and a pause of the console that every line saw.
bool ShootLineEvents(Program& p, Gui& real, const std::string& dir) {
    using K = LineEventKind;
    const auto at = [](int frame, std::int32_t delayMs) { return frame * 227 / 10 + delayMs; };
    EventLog& second = p.lines.Events(1);
    for (int frame : {250, 420, 700}) second.Add({at(frame, 23), K::Flicker, 12, 96, 224, 23});
    second.Add({at(300, 23) - 23, K::Stall, 0, 23, 45, 0});
    for (std::size_t line = 0; line < 3; ++line)
        p.lines.Events(line).Add({at(600, line == 0   ? 0
                                          : line == 1 ? 23
                                                      : 8),
                                  K::Stall, 0, 23, 412, 0});
    p.intervals.Clear();
    for (int i = 1; i < 880; ++i) p.intervals.Add(at(i, 0) - at(i - 1, 0));
    ShowEventsAgain(p);
    SelectMainTab(p, kEventsTab);
    p.gui.TableSelect(kEventTable, 1);
    return Save(real, MainWindowId, dir + "/events-lines.png");
}

// Three lines of one show, as two widgets and an OLA universe would record it: the second 23 ms
// late (47 one frame in five), short of a frame and wrong three times on channel 12, the third
// 8 ms late. Laid over each other on the graph around one of the glitches, then compared.
bool ShootLines(Program& p, Gui& real, const std::string& dir) {
    p.lines.DropMore();
    p.FrameLog.ClearLog();
    p.events.Clear();
    p.recording.widgetDescription = "DMX USB PRO";
    p.recording.widgetSerial = "EN100001";
    RecordedLine* second = p.lines.Add();
    RecordedLine* third = p.lines.Add();
    if (second == nullptr || third == nullptr) return false;
    second->info.widgetDescription = "DMX USB PRO";
    second->info.widgetSerial = "EN100002";
    third->info.universe = 2;
    const auto level = [](int frame, int channel) {
        const int period = 60 + channel * 7, phase = (frame + channel * 11) % period;
        return static_cast<std::uint8_t>(255 * std::min(phase, period - phase) * 2 / period);
    };
    const auto append = [&](FrameLog& log, int frame, std::int32_t delayMs, int wrong) {
        FrameSnapshot* s = log.AppendSnapshot();
        if (s == nullptr) return;
        s->timeMs = frame * 227 / 10 + delayMs;
        s->slotCount = 25;
        for (int c = 1; c <= 24; ++c) s->levels[static_cast<std::size_t>(c)] = level(frame, c);
        if (wrong) s->levels[12] = static_cast<std::uint8_t>(s->levels[12] ^ 0x80);
    };
    for (int i = 0; i < 880; ++i) {  // 20 s
        append(p.FrameLog, i, 0, false);
        const bool glitch = i == 250 || i == 420 || i == 421 || i == 700;
        if (i != 300) append(second->log, i, i % 5 == 4 ? 47 : 23, glitch);
        append(third->log, i, 8, false);
    }
    RefreshEventsTab(p);
    SelectMainTab(p, kGraphTab);
    Type(p, "12");
    GraphCommand(p, kCmdGraph);
    for (int i = 0; i < 2; ++i) {
        p.gui.ListSelect(kGraphOverlayListBase + i, i + 2);
        LineViewsControl(p, kGraphOverlayListBase + i);
    }
    p.graphTimeStart = 8000;
    p.graphTimeEnd = 11000;
    RedrawLinesGraph(p, p.lines, false);
    bool ok = Save(real, MainWindowId, dir + "/lines.png");
    SelectMainTab(p, kCompareTab);
    ok &= Save(real, MainWindowId, dir + "/compare.png");
    return ok && ShootLineEvents(p, real, dir);
}

int Live(Gui& gui) {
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
    CommandSelectInterface(p, 0);
    CommandConnect(p);
    HideInterfaceWindow(p);
    ShowIdleHealth(p);
    LineFaults faults(p);
    p.captureHook = &faults;
    try {
        RunIdleLoop(p);
    } catch (const ProgramEnded&) {
    }
    return 0;
}

int Shoot(Gui& real, const std::string& dir) {
    Scripted gui(real);
    SteadyTickCounter ticks;
    Program p(gui, ticks);
    ShowClock show;
    p.refreshClock = &show;
    p.driver.path =
        DriverPath(QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString(), "sim");
    InitialiseState(p);
    if (LoadDriver(p.driver) != 1) return 1;
    auto setPacing = SimFunction<void (*)(const char*, int)>(p, "TavrelSim_SetPacing");
    auto setSource = SimFunction<void (*)(const char*, int)>(p, "TavrelSim_SetSource");
    show.framesSent = SimFunction<std::uint64_t (*)(const char*)>(p, "TavrelSim_FramesSent");
    if (setPacing == nullptr || setSource == nullptr || show.framesSent == nullptr) return 1;
    ListInterfaces(p);
    OpenMainWindow(p);
    OpenInterfaceWindow(p);
    LabelBankChannels(p, p.viewFirstChannel);
    ShowIdleHealth(p);
    bool ok = Save(real, MainWindowId, dir + "/main.png");
    CommandInterface(p);
    ok &= Save(real, InterfaceWindowId, dir + "/interface.png");
    // A Connection refused as a user outside the tty's group sees it.
    auto failOpens = SimFunction<void (*)(std::uint32_t)>(p, "TavrelSim_FailOpens");
    auto openFailure = SimFunction<void (*)(int, const char*)>(p, "TavrelSim_SetOpenFailure");
    if (failOpens == nullptr || openFailure == nullptr) return 1;
    openFailure(TAVREL_OPEN_ACCESS_DENIED, "/dev/ttyUSB10");
    failOpens(1);
    CommandConnect(p);
    ok &= Save(real, InterfaceWindowId, dir + "/refused.png");
    ok &= Save(real, MainWindowId, dir + "/refused-health.png");
    // A node's long path: the window's lines hold it whole.
    openFailure(TAVREL_OPEN_ACCESS_DENIED,
                "/dev/serial/by-id/usb-ENTTEC_DMX_USB_PRO_EN123456-if00-port0");
    failOpens(1);
    CommandConnect(p);
    ok &= Save(real, InterfaceWindowId, dir + "/refused-long.png");
    openFailure(TAVREL_OPEN_NO_REASON, nullptr);
    CommandConnect(p);
    ok &= Save(real, InterfaceWindowId, dir + "/identity.png");
    // The second widget connected too: two lines, each entry marked with its own.
    CommandSelectInterface(p, 1);
    CommandConnect(p);
    ok &= Save(real, InterfaceWindowId, dir + "/interface-lines.png");
    ok &= Save(real, MainWindowId, dir + "/interface-lines-health.png");
    p.gui.ListSelect(kInterfaceList, 0);  // as the user picks it
    CommandSelectInterface(p, 0);
    ok &= Save(real, InterfaceWindowId, dir + "/interface-lines-first.png");
    CommandSelectInterface(p, 1);
    CommandDisconnect(p);
    CommandSelectInterface(p, 0);
    HideInterfaceWindow(p);
    show.serial = p.InterfaceTable[0].serialNumber;

    // The light show, read as fast as it can be generated: R with the bank, then the overview
    // picked as a user would; S on the overview; a longer S to graph.
    setPacing(nullptr, TAVREL_SIM_PACING_AS_FAST_AS_READ);
    // What a show read as fast as it comes raises depends on how fast that was: no events, so
    // that the shots come out the same on every run.
    p.detector.SetOn(false);
    gui.Plan({{3000, [&] { ok &= Save(real, MainWindowId, dir + "/listen.png"); }},
              {3001, [&] { gui.SelectTab(kMainPanel, kUniverseTab); }},
              {3400, [&] { UniverseCommand(gui, p.universe, kCmdUniverseTakeReference); }},
              {4500, [&] { ok &= Save(real, MainWindowId, dir + "/universe.png"); }, kCmdListen}});
    CommandListen(p);
    UniverseCommand(gui, p.universe, kCmdUniversePercent);  // S's overview in per cent
    gui.Plan({{1500, [&] { ok &= Save(real, MainWindowId, dir + "/raw.png"); }, kCmdRawRecording}});
    CommandRawRecording(p);
    UniverseCommand(gui, p.universe, kCmdUniverseDecimal);
    gui.Plan({{1500, nullptr, kCmdRawRecording}});
    CommandRawRecording(p);
    AddLineEvents(p);
    ShowEventsAgain(p);
    Type(p, "1");
    GraphCommand(p, kCmdGraph);
    ok &= Save(real, MainWindowId, dir + "/graph.png");
    SelectMainTab(p, kEventsTab);
    gui.TableSelect(kEventTable, 5);
    ok &= Save(real, MainWindowId, dir + "/events.png");

    // A line that carries nothing: the warning.
    setSource(nullptr, TAVREL_SIM_SOURCE_NONE);
    show.silent = true;
    gui.Plan(
        {{250, [&] { ok &= Save(real, MainWindowId, dir + "/silence.png"); }, kCmdRawRecording}});
    CommandRawRecording(p);
    ok &= ShootLines(p, real, dir);
    return ok ? 0 : 1;
}

}  // namespace
}  // namespace tavrel

int main(int argc, char** argv) {
    std::string dir = argc > 1 ? argv[1] : "docs/screenshots";
    tavrel::QtSession session(argc, argv);
    if (dir == "--live") return tavrel::Live(session.gui());
    return tavrel::Shoot(session.gui(), dir);
}
