// Any sequence of commands, control events, close requests and empty polls, in the idle loop and
// inside the capture modes, with widget messages and device faults in between. A close request
// or "Quitter" ending the program is a normal end; so is the script running out inside a mode.
//
// Input: [flags], then steps of [op] [argument] (some ops take more bytes):
//   flags bit 0: connect the first widget before the loop; bits 1-3: tick step; bits 4-5: log
//   budget (2: nothing fits, 3: one chunk of records)
//   op % 10: 0-2 command, 3 control, 4 pick a list entry then its control event, 5 close
//   request, 6 a poll that finds nothing, 7 a well-formed widget message, 8 raw bytes,
//   9 a device fault
// The program is made once per process and brought back to its start-up state before each
// input (new windows only after an input ended it), so that a failing input replays alone.

#include "app/commands.h"
#include "app/startup.h"
#include "app/windows.h"
#include "display/interface_window.h"
#include "display/main_window.h"
#include "platform/vocabulary.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/widget_bytes.h"

namespace tavrel {
namespace {

using fuzz::Bytes;
using test::Framed;
using test::kSerial0;

constexpr int kOutOfRange[] = {-1,   -2,    26,      27,        99,        158, 159, 255,
                               1000, -1000, 1 << 20, INT32_MIN, INT32_MAX, 256, 64,  200};
constexpr std::uint32_t kTickSteps[] = {0, 1, 3, 1000, 65536, 0x01000000, 0x40000000, 0x7fffffff};

int Pick(std::uint8_t argument, int range) {
    return argument < 240 ? argument % range : kOutOfRange[argument - 240];
}

// One step of the script: something done to the widget, and the event the poll then finds.
struct Step {
    enum class Kind { Event, Empty, Action } kind = Kind::Event;
    Event event;
    int listIndex = -2;  // from -1: the interface list's selection before the event
    Bytes inject;
    int fault = -1;
    std::uint8_t faultArgument = 0;
};

Step ReadStep(fuzz::Reader& in) {
    const std::uint8_t op = in.Byte() % 10;
    const std::uint8_t a = in.Byte();
    Step s;
    switch (op) {
        case 0:
        case 1:
        case 2:
            s.event = CommandEvent(Pick(a, 26));
            break;
        case 3:
            s.event = ControlEvent(Pick(a, 158));
            break;
        case 4:
            s.listIndex = a % 5 - 1;
            s.event = ControlEvent(kInterfaceList);
            break;
        case 5:
            s.event = CloseEvent(a % 3);
            break;
        case 6:
            s.kind = Step::Kind::Empty;
            break;
        case 7: {
            // Label 5 (status, start code, slots) or 9 (block, mask, values), of the length given.
            const std::uint8_t label = (a & 1) ? 9 : 5;
            const std::size_t length = (a & 2) ? in.Byte() * 4u : in.Byte() % 32u;
            s.kind = Step::Kind::Action;
            s.inject = Framed(label, in.Take(length));
            break;
        }
        case 8:
            s.kind = Step::Kind::Action;
            s.inject = in.Take(a % 64);
            break;
        default:
            s.kind = Step::Kind::Action;
            s.fault = a % 8;
            s.faultArgument = in.Byte();
            break;
    }
    return s;
}

void ApplyFault(test::SimControl& sim, int fault, std::uint8_t argument) {
    switch (fault) {
        case 0:  // unplugged: its handles fail from now on
            sim.RemoveDevice(kSerial0);
            break;
        case 1:  // plugged back, when it is not there
            sim.AddDevice(kSerial0, "DMX USB PRO");
            break;
        case 2:
            sim.FailWrite(kSerial0, argument % 7);
            break;
        case 3:
            sim.FailListings(1 + argument % 2);
            break;
        case 4:
            sim.FailOpens(1);
            break;
        case 5:
            sim.SetReadCap(kSerial0, argument % 8);
            break;
        case 6:
            sim.SetPacing(kSerial0, TAVREL_SIM_PACING_AS_FAST_AS_READ);
            break;
        default:
            sim.SetPacing(kSerial0, TAVREL_SIM_PACING_NONE);
            break;
    }
}

// Hands the script out one event per poll or wait, doing the widget steps before it. A wait
// drops empty events, so empty steps are skipped there rather than ending the idle loop.
class Script {
  public:
    Script(std::vector<Step> steps, test::SimControl& sim) : steps_(std::move(steps)), sim_(sim) {}

    void operator()(test::FakeGui& g) {
        const bool waiting = g.waits != lastWaits_;
        lastWaits_ = g.waits;
        while (next_ < steps_.size()) {
            const Step& s = steps_[next_++];
            if (s.kind == Step::Kind::Action) {
                if (!s.inject.empty())
                    sim_.Inject(kSerial0, s.inject.data(),
                                static_cast<std::uint32_t>(s.inject.size()));
                if (s.fault >= 0) ApplyFault(sim_, s.fault, s.faultArgument);
                continue;
            }
            if (s.kind == Step::Kind::Empty) {
                if (waiting) continue;
                g.events.push_back({});
                return;
            }
            if (s.listIndex >= -1) g.ListSelect(kInterfaceList, s.listIndex);
            g.events.push_back(s.event);
            return;
        }
    }

  private:
    std::vector<Step> steps_;
    test::SimControl& sim_;
    std::size_t next_ = 0;
    long lastWaits_ = 0;
};

bool AllDigits(const std::string& text) {
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

struct Session {
    test::FakeGui gui;
    ManualTickCounter ticks;
    Program p{gui, ticks};
};

// The state start-up leaves, on the same windows when they are still open.
void Restart(Session& s, std::uint8_t flags) {
    Program& p = s.p;
    test::FakeGui& g = s.gui;
    g.events.clear();
    g.answers.clear();
    g.messages.clear();
    g.textHistory.clear();
    g.calls.clear();
    g.polls = g.waits = 0;
    InitialiseState(p);
    p.selectedInterface = 0;
    p.interfaceCount = 0;
    p.activeHandle = nullptr;
    p.extraInterfaces.clear();
    p.entryText.clear();
    p.graphTimeStart = p.graphTimeEnd = 0;
    const int budget = flags >> 4 & 3;
    p.FrameLog.SetBudget(budget == 2   ? 0
                         : budget == 3 ? FrameLog::kChunkRecords * sizeof(FrameSnapshot)
                                       : static_cast<std::size_t>(-1));
    s.ticks.Set(0xFFFF0000u);
    s.ticks.SetStep(kTickSteps[(flags >> 1) & 7]);
    if (p.driver.library == nullptr)
        FUZZ_CHECK(fuzz::BindSimulator(p) == 1, "cannot bind the simulator");
    ListInterfaces(p);
    if (!p.windowsOpen) {
        OpenMainWindow(p);
        OpenInterfaceWindow(p);
    }
    FillInterfaceList(p);
    HideInterfaceWindow(p);
    LabelBankChannels(p, p.viewFirstChannel);
    if (flags & 1) FUZZ_CHECK(fuzz::ConnectWidget(p, 0), "cannot connect the first widget");
}

void RunOne(fuzz::Reader& in) {
    static Session session;
    Program& p = session.p;
    test::SimControl& sim = test::Sim();
    sim.Quiet();
    const std::uint8_t flags = in.Byte();
    std::vector<Step> steps;
    while (!in.Empty()) steps.push_back(ReadStep(in));
    Restart(session, flags);

    session.gui.onPoll = Script(std::move(steps), sim);
    session.gui.pollLimit = 64;  // a mode left running when the script ends stops by exception
    bool ended = false;
    try {
        RunIdleLoop(p);
    } catch (const ProgramEnded& end) {
        FUZZ_CHECK(end.exitCode == 0, "the program ended with another code than 0");
        ended = true;
    } catch (const test::ScriptExhausted&) {
    }
    session.gui.onPoll = nullptr;

    FUZZ_CHECK(AllDigits(p.entryText), "the entry holds something else than digits");
    FUZZ_CHECK(p.viewFirstChannel >= 1 && p.viewFirstChannel <= 512, "first channel out of range");
    if (ended) {
        FUZZ_CHECK(p.driver.library == nullptr && p.receiveBuffer.empty(),
                   "the end released nothing");
        FUZZ_CHECK(p.FrameLog.Size() == 0 && !p.windowsOpen, "the end kept the log or the windows");
    }
}

}  // namespace
}  // namespace tavrel

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tavrel::fuzz::Reader in(data, size);
    tavrel::RunOne(in);
    return 0;
}
