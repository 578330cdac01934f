// The real program in S (or R) on a simulated widget, with its window on an X server of the bench's
// own (Xvfb -displayfd), started connected (--connect) and put into S (or R) with key presses, as a
// user would. While it captures, each of its threads' run time (/proc/PID/task/TID/schedstat, in
// nanoseconds) and its main thread's context switches (.../status) are read over a window that
// begins after its start-up, and the X server's run time beside them.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "bench/common/xvfb.h"

namespace tavrel::bench {

struct ThreadRun {
    std::string name;
    double share = 0;  // of one core
};

struct ProgramRun {
    double share = 0;                // every thread of the program, of one core
    double mainShare = 0;            // its main thread's
    double mainWakeUps = 0;          // the main thread's voluntary switches a second
    double mainPreempted = 0;        // its involuntary ones a second
    std::vector<ThreadRun> threads;  // by name, largest first
    double xServer = 0;              // the X server's, of one core
};

// Why the real program cannot be run here (no Xvfb or xdotool, or no program), or empty.
std::string ProgramRunSkipReason(const std::string& program);

class ProgramRunner {
  public:
    ProgramRunner();
    ~ProgramRunner();
    ProgramRunner(const ProgramRunner&) = delete;
    ProgramRunner& operator=(const ProgramRunner&) = delete;

    // The X server; throws std::runtime_error when it does not start.
    void Start();
    // `program` started on one simulated widget, connected, S pressed (`mode` 's') or 1 and R
    // ('r'), and `seconds` measured once the capture has run for a second; then ended. Throws
    // std::runtime_error, with what the program printed, when a step is not seen in time.
    ProgramRun Capture(const std::string& program, char mode, double seconds);

  private:
    std::string Xdotool(const std::string& arguments) const;
    std::string WaitForWindow(const std::string& name, pid_t program) const;
    void Focus(const std::string& window) const;
    std::vector<std::string> ProgramEnvironment(const std::string& home) const;

    std::string folder_;  // the programs' homes and outputs
    std::string display_;
    Xvfb xServer_;
    int runs_ = 0;
};

}  // namespace tavrel::bench
