// Entry point: command line, toolkit, program state, then start-up until EndProgram.
#include <unistd.h>

#include <QCommandLineParser>
#include <QFileInfo>
#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/program.h"
#include "app/startup.h"
#include "platform/qt/qt_gui.h"
#include "platform/tick.h"

namespace {

std::string ExecutableDir() {
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    path[n] = '\0';
    return QFileInfo(QString::fromLocal8Bit(path)).absolutePath().toStdString();
}

// Our own libraries live next to the program, or in ../lib/tavrel when installed.
std::string OwnLibrary(const std::string& name) {
    std::string dir = ExecutableDir();
    std::string beside = dir + "/" + name;
    if (access(beside.c_str(), F_OK) == 0) return beside;
    return dir + "/../lib/tavrel/" + name;
}

std::string DriverPath(const QString& choice) {
    if (choice == "sim") return OwnLibrary("libtavrel-d2xx-sim.so");
    if (choice == "serial") return OwnLibrary("libtavrel-d2xx-serial.so");
    return choice.toStdString();  // a file name, searched like any library
}

bool HaveDisplay() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    parser.setApplicationDescription("Tavrel: DMX512 monitor for the ENTTEC DMX USB Pro widget.");
    QCommandLineOption driver(
        "driver",
        "D2XX-compatible driver library: 'serial' (real widgets through the kernel's FTDI serial "
        "driver, the default), 'sim' (simulated widgets) or the file of another library, "
        "such as libftd2xx.so.",
        "sim|serial|FILE", "serial");
    QCommandLineOption help({"h", "help"}, "Shows this help.");
    QCommandLineOption version("version", "Shows the version.");
    parser.addOption(driver);
    parser.addOption(help);
    parser.addOption(version);
    if (!parser.parse(arguments) || !parser.positionalArguments().isEmpty()) {
        QString error = parser.errorText().isEmpty()
                            ? "unexpected argument '" + parser.positionalArguments().first() + "'"
                            : parser.errorText();
        std::fprintf(stderr, "tavrel: %s (see tavrel --help)\n", error.toLocal8Bit().constData());
        return 2;
    }
    if (parser.isSet(help)) {
        std::printf("%s", parser.helpText().toLocal8Bit().constData());
        return 0;
    }
    if (parser.isSet(version)) {
        std::printf("tavrel %s\n", TAVREL_VERSION);
        return 0;
    }
    if (!HaveDisplay()) {
        std::fprintf(stderr,
                     "tavrel: no display found (DISPLAY is not set). Start it from a desktop "
                     "session, or set QT_QPA_PLATFORM=offscreen for a run without a screen.\n");
        return 1;
    }

    tavrel::QtSession session(argc, argv);
    tavrel::SteadyTickCounter ticks;
    tavrel::Program program(session.gui(), ticks);
    program.driver.path = DriverPath(parser.value(driver));
    program.FrameLog.SetBudget(tavrel::DefaultLogBudget());  // when meminfo cannot tell
    program.FrameLog.SetMeminfoPath("/proc/meminfo");
    return tavrel::RunToEnd(program);
}
