#include "app/start_line.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "app/capture_watch.h"
#include "app/health_texts.h"
#include "app/interface_commands.h"
#include "app/program.h"
#include "app/start_log.h"
#include "app/watch_command.h"
#include "app/watch_settings.h"
#include "app/windows.h"
#include "display/interface_window.h"

namespace tavrel {

namespace {

// A named line's entry in the list as it stands, or -1.
std::int32_t TargetEntry(const Program& p, const ConnectTarget& wanted) {
    if (wanted.universe) {
        for (std::size_t i = 0; i < p.ola.universes.size(); ++i)
            if (p.ola.universes[i].id == *wanted.universe)
                return std::max(p.interfaceCount, 0) + static_cast<std::int32_t>(i);
        return -1;
    }
    for (std::int32_t i = 0; i < p.interfaceCount; ++i)
        if (const InterfaceRecord* r = InterfaceRecordAt(p, i);
            r && r->serialNumber == wanted.serial)
            return i;
    return -1;
}

// The wanted line's entry in the list as it stands, or -1.
std::int32_t WantedEntry(const Program& p) {
    return TargetEntry(p, *p.wantedLine);
}

// A line named after the first joins the connected set now if it is there; true once it is in.
bool JoinSet(Program& p, const ConnectTarget& target) {
    const std::int32_t entry = TargetEntry(p, target);
    if (entry < 0) return false;
    if (LineOfEntry(p, entry) >= 0) return true;
    CommandSelectInterface(p, entry);
    CommandConnect(p);
    if (LineOfEntry(p, entry) < 0) return false;
    SayAtStart(p, "Connecté : " + target.Caption());
    return true;
}

bool NamesUniverse(const Program& p) {
    return (p.wantedLine && p.wantedLine->universe) ||
           std::ranges::any_of(p.laterLines,
                               [](const ConnectTarget& t) { return t.universe.has_value(); });
}

bool WantedConnected(const Program& p) {
    const std::int32_t entry = WantedEntry(p);
    return entry >= 0 && entry == p.selectedInterface && SelectedInterfaceConnected(p) == 1;
}

// The lines named that are not in the list as it stands, the first named first.
std::vector<ConnectTarget> WaitedLines(const Program& p) {
    std::vector<ConnectTarget> waited;
    if (p.wantedLine && WantedEntry(p) < 0) waited.push_back(*p.wantedLine);
    for (const ConnectTarget& t : p.laterLines)
        if (TargetEntry(p, t) < 0) waited.push_back(t);
    return waited;
}

void ShowWaiting(Program& p, const std::vector<ConnectTarget>& waited) {
    if (waited.empty()) return;
    const ConnectTarget& first = waited.front();
    std::string text = "En attente de " + first.Caption();
    if (waited.size() == 2) text += " (et 1 autre)";
    if (waited.size() > 2) text += " (et " + std::to_string(waited.size() - 1) + " autres)";
    if (first.universe && p.ola.state != OlaState::Running) text += " (olad ne répond pas)";
    if (p.watchResumes) text += " · la surveillance reprendra à son retour";
    if (p.connectionReason == text) return;
    p.connectionReason = text;
    ShowConnectionReason(p, text);
    ShowIdleHealth(p);
    SayAtStart(p, text);
}

// Those named after the first that are there join the set at its end; the selection stays
// on the first named when it is there, else where it was.
void ConnectLaterLines(Program& p) {
    const std::int32_t selected = p.selectedInterface;
    bool joined = false;
    for (const ConnectTarget& t : p.laterLines) {
        const std::int32_t entry = TargetEntry(p, t);
        if (entry < 0 || LineOfEntry(p, entry) >= 0) continue;
        JoinSet(p, t);
        joined = true;
    }
    if (!joined) return;
    FillInterfaceList(p, p);
    const std::int32_t first = p.wantedLine ? WantedEntry(p) : -1;
    if (first >= 0 || selected >= 0) CommandSelectInterface(p, first >= 0 ? first : selected);
    p.gui.ListSelect(kInterfaceList, SelectedEntry(p));
}

}  // namespace

RetryTimer::~RetryTimer() {
    if (fd_ >= 0) close(fd_);
}

void RetryTimer::Arm(int periodMs) {
    if (fd_ < 0) fd_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd_ < 0 || armed_) return;
    const timespec period{periodMs / 1000, static_cast<long>(periodMs % 1000) * 1'000'000};
    const itimerspec every{period, period};
    armed_ = timerfd_settime(fd_, 0, &every, nullptr) == 0;
}

void RetryTimer::ArmSoon(int periodMs) {
    if (fd_ < 0) fd_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd_ < 0) return;
    const timespec period{periodMs / 1000, static_cast<long>(periodMs % 1000) * 1'000'000};
    const itimerspec soon{period, {0, 1'000'000}};
    armed_ = timerfd_settime(fd_, 0, &soon, nullptr) == 0;
}

void RetryTimer::Stop() {
    if (!armed_) return;
    const itimerspec never{};
    timerfd_settime(fd_, 0, &never, nullptr);
    Drain();
    armed_ = false;
}

void RetryTimer::Drain() {
    std::uint64_t expirations = 0;
    if (fd_ >= 0 && read(fd_, &expirations, sizeof expirations) < 0) expirations = 0;
}

void SayAtStart(const Program& p, const std::string& text) {
    if (p.start.watch)
        WriteStartLog(text);
    else
        std::fprintf(stderr, "tavrel : %s\n", text.c_str());
}

void ConnectAtStart(Program& p) {
    if (p.start.connect.empty()) return;
    p.wantedLine = p.start.connect.front();
    // The others after it, in the order named: lines 2, 3... of the connected set.
    p.laterLines.assign(p.start.connect.begin() + 1, p.start.connect.end());
    ConnectWanted(p);
}

bool WaitsForWidget(const Program& p) {
    if (p.wantedLine && !p.wantedLine->universe && !WantedConnected(p)) return true;
    return std::ranges::any_of(p.laterLines, [&p](const ConnectTarget& t) {
        const std::int32_t entry = TargetEntry(p, t);
        return !t.universe && (entry < 0 || LineOfEntry(p, entry) < 0);
    });
}

void ConnectWanted(Program& p) {
    if (!p.wantedLine) return;
    if (NamesUniverse(p)) ListOlaUniverses(p);
    if (const std::int32_t entry = WantedEntry(p); entry >= 0 && !WantedConnected(p)) {
        FillInterfaceList(p, p);
        CommandSelectInterface(p, entry);
        p.gui.ListSelect(kInterfaceList, SelectedEntry(p));
        if (SelectedInterfaceConnected(p) != 1) CommandConnect(p);
        if (WantedConnected(p)) SayAtStart(p, "Connecté : " + p.wantedLine->Caption());
    }
    ConnectLaterLines(p);
    const std::vector<ConnectTarget> waited = WaitedLines(p);
    ShowWaiting(p, waited);
    // A refused Connection says why; a universe is tried again, a widget when the list changes.
    const bool universeWaited =
        std::ranges::any_of(waited, [](const ConnectTarget& t) { return t.universe.has_value(); });
    if (universeWaited || (p.wantedLine->universe && !WantedConnected(p)))
        p.connectRetry.Arm(kConnectRetryMs);
    else
        p.connectRetry.Stop();
    FollowPlugsAgain(p);
    if (WantedConnected(p)) StartDueWatch(p);
}

void RetryWantedLine(Program& p) {
    p.connectRetry.Drain();
    // A widget is looked for in the list as it stands now: it may have come back meanwhile.
    if (WaitsForWidget(p)) {
        RelistInterfaces(p);
        FillInterfaceList(p, p);
    }
    ConnectWanted(p);
}

void ForgetWantedLine(Program& p) {
    p.wantedLine.reset();
    p.laterLines.clear();
    p.connectRetry.Stop();
    CancelWatchResume(p);
}

namespace {

// Whole seconds, never less than what was asked.
int SecondsOf(std::int32_t ms) {
    return static_cast<int>((static_cast<std::int64_t>(ms) + 999) / 1000);
}

}  // namespace

void StartWatchFromOptions(Program& p, const StartOptions& options) {
    if (!options.watch) return;
    p.watchSettings = LoadWatchSettings(WatchSettingsPath());
    if (options.conditions) {
        std::string text;
        for (const WatchCondition& c : *options.conditions)
            text += (text.empty() ? "" : ",") + WatchConditionText(c);
        p.watchSettings.conditions = text;
    }
    if (options.beforeMs) p.watchSettings.beforeSeconds = SecondsOf(*options.beforeMs);
    if (options.afterMs) p.watchSettings.afterSeconds = SecondsOf(*options.afterMs);
    if (options.momentsFolder) p.watchSettings.folder = *options.momentsFolder;
    if (p.watchSettings.conditions.empty()) {
        SayAtStart(p,
                   "Surveillance non lancée : aucune condition (--watch-on, ou Fichier > "
                   "Surveillance…)");
        return;
    }
    p.watchDue = true;
    StartDueWatch(p);
}

void StartDueWatch(Program& p) {
    // Without a line the watch waits: it starts the moment the line named is connected.
    if (!p.watchDue || SelectedInterfaceConnected(p) != 1) return;
    p.watchDue = false;
    SayAtStart(p,
               std::string(p.watchResumes ? "Surveillance reprise : " : "Surveillance lancée : ") +
                   p.watchSettings.conditions);
    p.watchResumes = false;
    CommandWatch(p);
}

std::optional<ConnectTarget> SelectedTarget(const Program& p) {
    if (const OlaUniverseInfo* universe = OlaUniverseAt(p, p.selectedInterface))
        return ConnectTarget{{}, universe->id};
    const InterfaceRecord* r = InterfaceRecordAt(p, p.selectedInterface);
    if (r == nullptr || r->serialNumber.empty()) return std::nullopt;
    return ConnectTarget{r->serialNumber, std::nullopt};
}

void ResumeWatchOnReturn(Program& p, const ConnectTarget& line) {
    p.wantedLine = line;
    p.watchDue = true;
    p.watchResumes = true;
    SayAtStart(p, "Surveillance interrompue : " + line.Caption() + " ne répond plus");
    ShowWaiting(p, {line});
    // Looked for at once from the idle loop, then as a line waited for is.
    p.connectRetry.ArmSoon(kConnectRetryMs);
    FollowPlugsAgain(p);
}

void CancelWatchResume(Program& p) {
    if (!p.watchResumes) return;
    p.watchResumes = false;
    p.watchDue = false;
    if (p.wantedLine && !WantedConnected(p)) {
        p.connectionReason.clear();
        std::vector<ConnectTarget> waited = WaitedLines(p);
        if (waited.empty() || waited.front() != *p.wantedLine)
            waited.insert(waited.begin(), *p.wantedLine);
        ShowWaiting(p, waited);
    }
}

int HeldUniverseCheckFd(Program& p) {
    if (OlaUniverseAt(p, p.selectedInterface) != nullptr && SelectedInterfaceConnected(p) == 1)
        p.heldUniverseCheck.Arm(kHeldUniverseCheckMs);
    else
        p.heldUniverseCheck.Stop();
    return p.heldUniverseCheck.Fd();
}

void CheckHeldUniverse(Program& p) {
    p.heldUniverseCheck.Drain();
    if (OlaUniverseAt(p, p.selectedInterface) != nullptr && SelectedInterfaceConnected(p) == 1 &&
        ProbeConnection(p, p.selectedInterface) != 1) {
        // olad went while nothing was read from it.
        p.connectionReason = kOlaLostText;
        ShowConnectionReason(p, kOlaLostText);
        ShowIdleHealth(p);
        SayAtStart(p, kOlaLostText);
        ConnectWanted(p);  // the line named at start is waited for again
    }
    FollowPlugsAgain(p);  // the next look
}

}  // namespace tavrel
