// The real program beside ola_recorder on one OLA universe: the built tavrel binary with its
// window on an X server of the bench's own (Xvfb, driven with xdotool as a user would), put
// into S on the universe, and ola_recorder recording the same universe, one after the other.
// Each one's processor time comes from the kernel's run time of each of its threads
// (/proc/PID/task/TID/schedstat, in nanoseconds), over a window that begins after its start-up.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tavrel::bench {

// The run time of a process's threads of one name, over a window.
struct ThreadShare {
    std::string name;
    double share = 0;  // of one core
};

struct RunShare {
    double share = 0;                  // all its threads, of one core
    std::vector<ThreadShare> threads;  // by name, largest first
    double xServer = 0;                // the X server's meanwhile (tavrel's runs only)
    double mainWakes = 0;              // the first thread's wake-ups a second
};

// Why the real program cannot be measured here (no Xvfb, xdotool, ola_recorder or program),
// or empty.
std::string SideBySideSkipReason(const std::string& program);

class SideBySide {
  public:
    // `program` the tavrel binary; olad answers at `olaAddress` ("127.0.0.1:9010").
    SideBySide(std::string program, std::string olaAddress, std::uint32_t universe);
    ~SideBySide();
    SideBySide(const SideBySide&) = delete;
    SideBySide& operator=(const SideBySide&) = delete;

    // The X server; throws std::runtime_error when it does not start.
    void Start();
    // From now on tavrel is started with `--connect ids` ("ola:1,ola:2"): its lines connected
    // at start, S pressed without the interface window.
    void ConnectAtStart(std::string ids) { connect_ = std::move(ids); }
    // tavrel started, its universe connected in the interface window, S pressed in the main
    // window, and `seconds` measured once S has run for a second; then ended. Throws
    // std::runtime_error, with what the program printed, when a step is not seen in time.
    RunShare Tavrel(double seconds);
    // ola_recorder -r on the universe (or on `universes`, "1,2,3", into one show file),
    // measured over `seconds` after a second of start-up.
    RunShare Recorder(double seconds, const std::string& universes = "");

  private:
    std::string Xdotool(const std::string& arguments) const;
    std::string WaitForWindow(const std::string& name, pid_t program) const;
    void Focus(const std::string& window) const;
    // Clicks (x, y) of `window` and gives the menu that opens.
    std::string OpenMenu(const std::string& window, int x, int y, pid_t program) const;
    std::vector<std::string> ProgramEnvironment(const std::string& home) const;
    // The program's universe connected and S pressed, as a user would; empty once S runs, or
    // the step that was not seen.
    std::string IntoRawRecording(pid_t program, const std::string& journals) const;
    // S pressed in the main window until its journal shows it runs; empty once it does.
    std::string PressS(pid_t program, const std::string& journals) const;

    std::string program_;
    std::string olaAddress_;
    std::uint32_t universe_;
    std::string connect_;
    std::string folder_;  // the program's home, journals and outputs
    std::string display_;
    pid_t xServer_ = -1;
};

}  // namespace tavrel::bench
