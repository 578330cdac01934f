#include "bench/screen/program_run.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;  // NOLINT(readability-redundant-declaration): unistd.h hides it

namespace tavrel::bench {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr auto kStepTimeout = std::chrono::seconds(20);
constexpr auto kStartUp = std::chrono::seconds(1);  // of the capture, left out of the window

std::string Whole(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string FirstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// The number after `key` in a /proc status file, or 0.
long StatusField(const std::string& status, const std::string& key) {
    const std::size_t at = status.find(key + ":");
    return at == std::string::npos ? 0 : std::atol(status.c_str() + at + key.size() + 1);
}

struct ThreadClock {
    std::string name;
    std::uint64_t ns = 0;  // run time so far
};

// Every thread of a process at one moment, and its main thread's switches so far.
struct Reading {
    std::map<long, ThreadClock> threads;
    long voluntary = 0, involuntary = 0;
    Clock::time_point at;
};

Reading Read(pid_t pid) {
    Reading r;
    r.at = Clock::now();
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* folder = opendir(tasks.c_str());
    if (folder == nullptr) return r;
    while (const dirent* entry = readdir(folder)) {
        if (entry->d_name[0] == '.') continue;
        const std::string task = tasks + "/" + entry->d_name;
        const std::string run = FirstLine(task + "/schedstat");
        if (run.empty()) continue;  // ended meanwhile
        const long tid = std::atol(entry->d_name);
        r.threads[tid] = {tid == pid ? "main" : FirstLine(task + "/comm"),
                          std::strtoull(run.c_str(), nullptr, 10)};
        if (tid != pid) continue;
        const std::string status = Whole(task + "/status");
        r.voluntary = StatusField(status, "voluntary_ctxt_switches");
        r.involuntary = StatusField(status, "nonvoluntary_ctxt_switches");
    }
    closedir(folder);
    return r;
}

// What the threads ran between two readings, as shares of the time between them, summed by
// name. A thread that began in between counts whole; one that ended in between is not seen.
ProgramRun Between(const Reading& before, const Reading& after) {
    const double seconds = std::chrono::duration<double>(after.at - before.at).count();
    std::map<std::string, double> byName;
    ProgramRun r;
    for (const auto& [tid, clock] : after.threads) {
        const auto was = before.threads.find(tid);
        const std::uint64_t start =
            was != before.threads.end() ? std::min(was->second.ns, clock.ns) : 0;
        const double share = static_cast<double>(clock.ns - start) / 1e9 / seconds;
        byName[clock.name] += share;
        r.share += share;
    }
    r.mainShare = byName["main"];
    for (const auto& [name, share] : byName) r.threads.push_back({name, share});
    std::sort(r.threads.begin(), r.threads.end(),
              [](const ThreadRun& a, const ThreadRun& b) { return a.share > b.share; });
    r.mainWakeUps = static_cast<double>(after.voluntary - before.voluntary) / seconds;
    r.mainPreempted = static_cast<double>(after.involuntary - before.involuntary) / seconds;
    return r;
}

std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (std::string& t : texts) pointers.push_back(t.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Starts `argv` with `env`, its output into `output`; it dies with the bench. `keep`, when not
// -1, stays open across the exec.
pid_t Spawn(std::vector<std::string> argv, std::vector<std::string> env, const std::string& output,
            int keep = -1) {
    std::vector<char*> args = Pointers(argv);
    std::vector<char*> envp = Pointers(env);
    const pid_t pid = fork();
    if (pid != 0) return pid;
    // Only async-signal-safe calls from here.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int in = open("/dev/null", O_RDONLY);
    if (out < 0 || in < 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    if (keep >= 0) fcntl(keep, F_SETFD, 0);
    execvpe(args[0], args.data(), envp.data());
    _exit(127);
}

bool Exited(pid_t pid) {
    int status = 0;
    const pid_t reaped = waitpid(pid, &status, WNOHANG);
    return reaped == pid || (reaped < 0 && errno == ECHILD);
}

// Ends `pid` with `signal`, then with SIGKILL if it is still there after five seconds.
void End(pid_t pid, int signal) {
    if (pid <= 0 || Exited(pid)) return;
    kill(pid, signal);
    for (int i = 0; i < 50; ++i) {
        if (Exited(pid)) return;
        std::this_thread::sleep_for(milliseconds(100));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// The environment without what would change how a program draws or where it keeps files.
std::vector<std::string> CleanEnvironment() {
    static const char* const kDropped[] = {"DISPLAY", "WAYLAND_DISPLAY", "QT_",       "TAVREL_",
                                           "XDG_",    "HOME=",           "XAUTHORITY"};
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        if (std::none_of(std::begin(kDropped), std::end(kDropped),
                         [&](const char* p) { return entry.rfind(p, 0) == 0; }))
            env.push_back(entry);
    }
    return env;
}

bool OnPath(const std::string& program) {
    return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

bool HoldsAFile(const std::string& folder) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        if (entry.is_regular_file()) return true;
    return false;
}

}  // namespace

std::string ProgramRunSkipReason(const std::string& program) {
    for (const char* tool : {"Xvfb", "xdotool"})
        if (!OnPath(tool)) return std::string(tool) + " is not installed";
    if (access(program.c_str(), X_OK) != 0) return program + " is not built";
    return "";
}

ProgramRunner::ProgramRunner() {
    char name[] = "/tmp/tavrel-screen-bench-XXXXXX";
    if (mkdtemp(name) == nullptr) throw std::runtime_error("no temporary folder");
    folder_ = name;
}

ProgramRunner::~ProgramRunner() {
    xServer_.Stop();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

void ProgramRunner::Start() {
    display_ = xServer_.Start();
}

std::string ProgramRunner::Xdotool(const std::string& arguments) const {
    const std::string command = "DISPLAY=" + display_ + " xdotool " + arguments + " 2>/dev/null";
    FILE* out = popen(command.c_str(), "r");
    if (out == nullptr) return "";
    std::string said;
    char buffer[256];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, out)) > 0;)
        said.append(buffer, n);
    pclose(out);
    return said;
}

std::string ProgramRunner::WaitForWindow(const std::string& name, pid_t program) const {
    const auto deadline = Clock::now() + kStepTimeout;
    while (Clock::now() < deadline && !Exited(program)) {
        std::istringstream found(Xdotool("search --onlyvisible --name '^" + name + "$'"));
        std::string window;
        if (std::getline(found, window) && !window.empty()) return window;
        std::this_thread::sleep_for(milliseconds(100));
    }
    return "";
}

void ProgramRunner::Focus(const std::string& window) const {
    // No window manager runs: the focus is given, then checked.
    const auto deadline = Clock::now() + kStepTimeout;
    while (Xdotool("getwindowfocus").rfind(window, 0) != 0 && Clock::now() < deadline) {
        Xdotool("windowfocus " + window);
        std::this_thread::sleep_for(milliseconds(100));
    }
}

std::vector<std::string> ProgramRunner::ProgramEnvironment(const std::string& home) const {
    std::vector<std::string> env = CleanEnvironment();
    // One widget at the line's pace; no olad answers at port 1, as on a machine without OLA.
    for (const std::string& e :
         {"DISPLAY=" + display_, std::string("QT_QPA_PLATFORM=xcb"),
          std::string("TAVREL_TEST_ANSWER=yes"), std::string("TAVREL_SIM_DEVICES=1"),
          std::string("TAVREL_OLA_ADDRESS=127.0.0.1:1"), "HOME=" + home, "XDG_RUNTIME_DIR=" + home,
          "XDG_DATA_HOME=" + home + "/data", "XDG_STATE_HOME=" + home + "/state",
          "XDG_CONFIG_HOME=" + home + "/config"})
        env.push_back(e);
    return env;
}

ProgramRun ProgramRunner::Capture(const std::string& program, char mode, double seconds) {
    const std::string home = folder_ + "/run-" + std::to_string(++runs_);
    std::filesystem::create_directories(home);
    chmod(home.c_str(), 0700);  // Qt wants its runtime folder private
    const std::string output = home + "/tavrel.out";
    const pid_t pid = Spawn({program, "--driver", "sim", "--connect", "TAV00001"},
                            ProgramEnvironment(home), output);
    auto fail = [&](const std::string& step) {
        End(pid, SIGKILL);
        return std::runtime_error(program + ": " + step + " not seen in time; it printed:\n" +
                                  Whole(output));
    };
    const std::string main = WaitForWindow("Tavrel", pid);
    if (main.empty()) throw fail("the main window 'Tavrel'");
    std::this_thread::sleep_for(milliseconds(1000));  // painted, the widget connected
    Focus(main);
    if (mode == 'r') {
        // Channel 1 typed, then R: nothing on disk tells that it runs, the bank does.
        Xdotool("key 1 r");
        std::this_thread::sleep_for(milliseconds(1000));
    } else {
        Xdotool("key s");
        // S journals what it records: its file is the sign that S runs on the widget.
        const std::string journals = home + "/data/tavrel/recordings";
        const auto deadline = Clock::now() + kStepTimeout;
        while (!HoldsAFile(journals) && Clock::now() < deadline && !Exited(pid))
            std::this_thread::sleep_for(milliseconds(50));
        if (!HoldsAFile(journals)) throw fail("S on the simulated widget");
    }
    std::this_thread::sleep_for(kStartUp);
    // For a profiler to attach to.
    std::fprintf(stderr, "screen_bench: measuring %s, process %d\n", program.c_str(), pid);
    const Reading before = Read(pid), xBefore = Read(xServer_.Pid());
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const Reading after = Read(pid), xAfter = Read(xServer_.Pid());
    if (Exited(pid)) throw fail("the program running to the end of the capture");
    ProgramRun r = Between(before, after);
    r.xServer = Between(xBefore, xAfter).share;
    Xdotool("key Escape");
    End(pid, SIGTERM);
    return r;
}

}  // namespace tavrel::bench
