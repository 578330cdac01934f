#include "bench/ola/side_by_side.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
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
constexpr auto kStartUp = std::chrono::seconds(1);  // left out of each measured window

std::string FirstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

std::string Whole(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct ThreadClock {
    std::string name;
    std::uint64_t ns = 0;    // run time so far
    std::uint64_t runs = 0;  // times it was put on a processor so far: its wake-ups, near enough
};
using ThreadClocks = std::map<long, ThreadClock>;

// Every thread of `pid` now, by thread id; the first thread, the GUI's, named "main".
ThreadClocks ReadThreadClocks(pid_t pid) {
    ThreadClocks clocks;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* folder = opendir(tasks.c_str());
    if (folder == nullptr) return clocks;
    while (const dirent* entry = readdir(folder)) {
        if (entry->d_name[0] == '.') continue;
        const std::string task = tasks + "/" + entry->d_name;
        const std::string run = FirstLine(task + "/schedstat");
        if (run.empty()) continue;  // ended meanwhile
        const long tid = std::atol(entry->d_name);
        // "run-ns wait-ns runs"
        char* end = nullptr;
        const std::uint64_t ns = std::strtoull(run.c_str(), &end, 10);
        std::strtoull(end, &end, 10);
        clocks[tid] = {tid == pid ? "main" : FirstLine(task + "/comm"), ns,
                       std::strtoull(end, nullptr, 10)};
    }
    closedir(folder);
    return clocks;
}

// What the threads ran between two readings, as shares of `seconds`, summed by thread name. A
// thread that began in between counts whole; one that ended in between is not seen.
RunShare Between(const ThreadClocks& before, const ThreadClocks& after, double seconds) {
    std::map<std::string, double> byName;
    RunShare r;
    for (const auto& [tid, clock] : after) {
        const auto was = before.find(tid);
        const std::uint64_t start = was != before.end() ? std::min(was->second.ns, clock.ns) : 0;
        const double share = static_cast<double>(clock.ns - start) / 1e9 / seconds;
        byName[clock.name] += share;
        r.share += share;
        if (clock.name == "main") {
            const std::uint64_t runs = was != before.end() ? was->second.runs : 0;
            r.mainWakes = static_cast<double>(clock.runs - std::min(runs, clock.runs)) / seconds;
        }
    }
    for (const auto& [name, share] : byName) r.threads.push_back({name, share});
    std::sort(r.threads.begin(), r.threads.end(),
              [](const ThreadShare& a, const ThreadShare& b) { return a.share > b.share; });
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
    // Only async-signal-safe calls from here: the bench may have threads.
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

// True once `pid` has ended, reaped now or before.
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

std::string SideBySideSkipReason(const std::string& program) {
    for (const char* tool : {"Xvfb", "xdotool", "ola_recorder"})
        if (!OnPath(tool)) return std::string(tool) + " is not installed";
    if (access(program.c_str(), X_OK) != 0) return program + " is not built";
    return "";
}

SideBySide::SideBySide(std::string program, std::string olaAddress, std::uint32_t universe)
    : program_(std::move(program)), olaAddress_(std::move(olaAddress)), universe_(universe) {
    char name[] = "/tmp/tavrel-ola-side-XXXXXX";
    if (mkdtemp(name) == nullptr) throw std::runtime_error("no temporary folder");
    folder_ = name;
}

SideBySide::~SideBySide() {
    if (xServer_ > 0) End(xServer_, SIGTERM);
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

void SideBySide::Start() {
    // -displayfd: the server picks a free display and writes its number once it is ready.
    // Only the abstract socket, which belongs to the bench's network namespace: no program
    // outside reaches this server, and the bench's programs reach no other.
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
    xServer_ = Spawn({"Xvfb", "-displayfd", std::to_string(ready[1]), "-screen", "0",
                      "1280x1024x24", "-nolisten", "tcp", "-nolisten", "unix"},
                     CleanEnvironment(), folder_ + "/xvfb.log", ready[1]);
    close(ready[1]);
    std::string number;
    pollfd wait{ready[0], POLLIN, 0};
    char c = 0;
    while (poll(&wait, 1, 10000) == 1 && read(ready[0], &c, 1) == 1 && c != '\n') number += c;
    close(ready[0]);
    if (number.empty())
        throw std::runtime_error("Xvfb did not start: " + Whole(folder_ + "/xvfb.log"));
    display_ = ":" + number;
}

std::string SideBySide::Xdotool(const std::string& arguments) const {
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

std::string SideBySide::WaitForWindow(const std::string& name, pid_t program) const {
    const auto deadline = Clock::now() + kStepTimeout;
    while (Clock::now() < deadline && !Exited(program)) {
        std::istringstream found(Xdotool("search --onlyvisible --name '^" + name + "$'"));
        std::string window;
        if (std::getline(found, window) && !window.empty()) return window;
        std::this_thread::sleep_for(milliseconds(100));
    }
    return "";
}

void SideBySide::Focus(const std::string& window) const {
    // No window manager runs: the focus is given, then checked.
    const auto deadline = Clock::now() + kStepTimeout;
    while (Xdotool("getwindowfocus").rfind(window, 0) != 0 && Clock::now() < deadline) {
        Xdotool("windowfocus " + window);
        std::this_thread::sleep_for(milliseconds(100));
    }
}

std::string SideBySide::OpenMenu(const std::string& window, int x, int y, pid_t program) const {
    const std::string click = "mousemove --window " + window + " " + std::to_string(x) + " " +
                              std::to_string(y) + " click 1";
    // A menu is a short window of the program's class; the click again if none came, as the
    // window may not have taken the first one yet.
    const auto deadline = Clock::now() + kStepTimeout;
    for (int tries = 0; Clock::now() < deadline && !Exited(program); ++tries) {
        if (tries % 20 == 0) Xdotool(click);
        std::istringstream found(Xdotool("search --onlyvisible --classname '^tavrel$'"));
        for (std::string candidate; std::getline(found, candidate);) {
            const std::string shape = Xdotool("getwindowgeometry --shell " + candidate);
            const std::size_t at = shape.find("HEIGHT=");
            if (at != std::string::npos && std::atoi(shape.c_str() + at + 7) < 100)
                return candidate;
        }
        std::this_thread::sleep_for(milliseconds(100));
    }
    return "";
}

std::vector<std::string> SideBySide::ProgramEnvironment(const std::string& home) const {
    std::vector<std::string> env = CleanEnvironment();
    for (const std::string& e :
         {"DISPLAY=" + display_, std::string("QT_QPA_PLATFORM=xcb"),
          std::string("TAVREL_TEST_ANSWER=yes"), "TAVREL_OLA_ADDRESS=" + olaAddress_,
          std::string("TAVREL_SIM_DEVICES=0"), "HOME=" + home, "XDG_RUNTIME_DIR=" + home,
          "XDG_DATA_HOME=" + home + "/data", "XDG_CONFIG_HOME=" + home + "/config"})
        env.push_back(e);
    return env;
}

std::string SideBySide::IntoRawRecording(pid_t program, const std::string& journals) const {
    const std::string main = WaitForWindow("Tavrel", program);
    if (main.empty()) return "the main window 'Tavrel'";
    std::this_thread::sleep_for(milliseconds(500));  // painted
    Focus(main);
    if (!connect_.empty()) return PressS(program, journals);
    // Configuration > Interface: the menu bar's second title, then the first of its two entries.
    const std::string menu = OpenMenu(main, 90, 9, program);
    if (menu.empty()) return "the menu 'Configuration'";
    Xdotool("mousemove --window " + menu + " 20 11 click 1");
    const std::string interface = WaitForWindow("Interface DMX", program);
    if (interface.empty()) return "the window 'Interface DMX'";
    std::this_thread::sleep_for(milliseconds(500));  // painted, its buttons live
    // No widget: the universe is the list's first entry, selected from the start.
    Xdotool("mousemove --window " + interface + " 100 140 click 1");  // "Connection"
    std::this_thread::sleep_for(milliseconds(500));
    Xdotool("mousemove --window " + interface + " 75 230 click 1");  // "Fermer"
    std::this_thread::sleep_for(milliseconds(300));
    Focus(main);
    return PressS(program, journals);
}

std::string SideBySide::PressS(pid_t program, const std::string& journals) const {
    // The lines named at start are connected once the windows are up: S waits for them.
    if (!connect_.empty()) std::this_thread::sleep_for(std::chrono::seconds(3));
    Focus(WaitForWindow("Tavrel", program));
    Xdotool("key s");
    // S journals what it records: its file is the sign that S runs on the lines (without it, S
    // would only have said that no interface is connected).
    const auto deadline = Clock::now() + kStepTimeout;
    while (!HoldsAFile(journals) && Clock::now() < deadline && !Exited(program))
        std::this_thread::sleep_for(milliseconds(50));
    return HoldsAFile(journals) ? "" : "S on the lines connected";
}

RunShare SideBySide::Tavrel(double seconds) {
    static int run = 0;
    std::string home;
    std::string output;
    pid_t pid = -1;
    auto fail = [&](const std::string& step) {
        const std::string windows =
            Xdotool("search --onlyvisible --name '' getwindowname %@ getwindowgeometry --shell %@");
        End(pid, SIGKILL);
        return std::runtime_error("tavrel: " + step + " not seen in time; it printed:\n" +
                                  Whole(output) + "\nwindows:\n" + windows);
    };
    // A program that ended before S (on a loaded machine its first connection to the X server
    // may be refused) is started again, twice at most.
    for (int attempt = 1;; ++attempt) {
        home = folder_ + "/run-" + std::to_string(++run);
        std::filesystem::create_directories(home);
        chmod(home.c_str(), 0700);  // Qt wants its runtime folder private
        output = home + "/tavrel.out";
        std::vector<std::string> arguments = {program_, "--driver", "sim"};
        if (!connect_.empty()) arguments.insert(arguments.end(), {"--connect", connect_});
        pid = Spawn(arguments, ProgramEnvironment(home), output);
        const std::string missed = IntoRawRecording(pid, home + "/data/tavrel/recordings");
        if (missed.empty()) break;
        if (!Exited(pid) || attempt == 3) throw fail(missed);
        std::fprintf(stderr, "ola_bench: tavrel ended before S, started again:\n%s",
                     Whole(output).c_str());
    }
    std::this_thread::sleep_for(kStartUp);
    const ThreadClocks before = ReadThreadClocks(pid);
    const ThreadClocks xBefore = ReadThreadClocks(xServer_);
    const auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const ThreadClocks after = ReadThreadClocks(pid);
    const ThreadClocks xAfter = ReadThreadClocks(xServer_);
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    if (Exited(pid)) throw fail("tavrel running to the end of S");
    RunShare r = Between(before, after, elapsed);
    r.xServer = Between(xBefore, xAfter, elapsed).share;
    Xdotool("key Escape");
    End(pid, SIGTERM);
    return r;
}

RunShare SideBySide::Recorder(double seconds, const std::string& universes) {
    const std::string show = folder_ + "/recorder.show";
    const pid_t pid = Spawn({"ola_recorder", "-r", show, "-u",
                             universes.empty() ? std::to_string(universe_) : universes},
                            CleanEnvironment(), folder_ + "/recorder.out");
    std::this_thread::sleep_for(kStartUp);
    if (Exited(pid))
        throw std::runtime_error("ola_recorder ended: " + Whole(folder_ + "/recorder.out"));
    const ThreadClocks before = ReadThreadClocks(pid);
    const auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const ThreadClocks after = ReadThreadClocks(pid);
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    End(pid, SIGINT);
    std::remove(show.c_str());
    return Between(before, after, elapsed);
}

}  // namespace tavrel::bench
