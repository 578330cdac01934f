// The lines the command line names (--connect), connected once the windows are up and again each
// time one comes back: a widget absent at start, or pulled out and plugged back, is waited for
// through the driver's device-list watch; an OLA universe, while olad does not serve it, by a
// retry every few seconds. Until the user picks another entry or presses Deconnection. And the
// one place a run started with --watch hands its options to the watch.
#pragma once

#include <optional>
#include <string>

namespace tavrel {

struct Program;
struct StartOptions;
struct ConnectTarget;

// Not a control: the retry timer of a universe waited for.
inline constexpr int kConnectRetryWatch = 198;
inline constexpr int kConnectRetryMs = 2000;
// Not a control: the look, between captures, at whether olad still serves the universe held.
inline constexpr int kHeldUniverseWatch = 199;
inline constexpr int kHeldUniverseCheckMs = 2000;

// A timer descriptor for the idle loop's watch: readable once per period while armed.
class RetryTimer {
  public:
    RetryTimer() = default;
    RetryTimer(const RetryTimer&) = delete;
    RetryTimer& operator=(const RetryTimer&) = delete;
    ~RetryTimer();
    void Arm(int periodMs);
    // Armed again whatever it was: first in a millisecond, then once per period.
    void ArmSoon(int periodMs);
    void Stop();
    // Takes what the timer counted, so that the descriptor waits for the next period.
    void Drain();
    // The descriptor while armed, else -1.
    int Fd() const { return armed_ ? fd_ : -1; }

  private:
    int fd_ = -1;
    bool armed_ = false;
};

// Says what a start from the command line did: in the log with --watch, else on standard
// error.
void SayAtStart(const Program& p, const std::string& text);
// After the windows: every --connect line is wanted and connected now, or waited for; the
// first named is line 1 when it is there, the others join the connected set after it in the
// order named, or at its end when they come later.
void ConnectAtStart(Program& p);
// Whether a widget is wanted that is not connected: the device list must be watched for it.
bool WaitsForWidget(const Program& p);
// Connects the wanted lines there and not connected yet; says which are waited for.
void ConnectWanted(Program& p);
// The retry timer's event.
void RetryWantedLine(Program& p);
// The user chose another line: the wanted one is no more.
void ForgetWantedLine(Program& p);
// Starts the watch with `options` over its saved settings, on the lines connected.
void StartWatchFromOptions(Program& p, const StartOptions& options);
// Starts the watch asked at start once a line is connected; nothing when none is due.
void StartDueWatch(Program& p);

// The entry selected as a line the program can wait for, or nothing.
std::optional<ConnectTarget> SelectedTarget(const Program& p);
// The watch's line went away mid-watch: it becomes the line wanted, and the watch starts
// again the moment it is connected. Nothing is connected from here: the idle loop does it, so
// that a watch never runs inside the one before it.
void ResumeWatchOnReturn(Program& p, const ConnectTarget& line);
// W while the watch waits for its line: the line is still wanted, the watch no longer.
void CancelWatchResume(Program& p);
// The descriptor of the look at a universe held between captures (-1 when none is held); the
// look itself, at its event: olad gone, the universe is no longer taken for connected.
int HeldUniverseCheckFd(Program& p);
void CheckHeldUniverse(Program& p);

}  // namespace tavrel
