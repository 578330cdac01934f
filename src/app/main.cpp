// Entry point: command line, toolkit, program state, then start-up until EndProgram.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/cli.h"
#include "app/program.h"
#include "app/start_options.h"
#include "app/startup.h"
#include "platform/qt/qt_gui.h"
#include "platform/tick.h"

namespace {

// One variable with a non-empty value is enough; one set to an empty string counts as unset.
// Checking first lets main explain the problem and return 1, where Qt would abort the process on
// failing to reach a display.
bool HaveDisplay() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') return true;
    }
    return false;
}

// The settings of the simulated widgets, which QCommandLineParser has no place for.
const char* const kEnvironmentHelp =
    "\n"
    "Environment:\n"
    "  TAVREL_SIM_DEVICES=N        With --driver sim: the number of simulated widgets\n"
    "                              (default 2, from 0 to 64).\n"
    "  TAVREL_SIM_PACING=MODE      With --driver sim: 'realtime' (the default, frames\n"
    "                              at the DMX line's pace), 'fast' (as fast as they\n"
    "                              are read) or 'none' (the widgets send nothing).\n"
    "  TAVREL_JOURNAL=off          Captures are not journaled to\n"
    "                              $XDG_DATA_HOME/tavrel/recordings.\n"
    "  TAVREL_JOURNAL_LIMIT=SIZE   The most the journals may take (bytes, or 500M, 2G);\n"
    "                              default the smaller of 2G and a tenth of free space.\n"
    "  TAVREL_OLA_ADDRESS=IP:PORT  Where olad, OLA's daemon, answers: its universes are\n"
    "                              listed beside the widgets (default 127.0.0.1:9010).\n"
    "  XDG_STATE_HOME              With --watch, the welcome text and how the start went\n"
    "                              are written to its tavrel/tavrel.log\n"
    "                              (~/.local/state/tavrel/tavrel.log).\n"
    "\n"
    "Exit codes: 0 the program ended (also after a No to the welcome question), 1 no\n"
    "display, 2 a wrong command line: an unknown option, or a value of --connect,\n"
    "--watch-on, --before, --after or --moments that cannot be used, said in French on\n"
    "standard error before any window opens.\n";

// The options that start the program connected and watching, added to `parser`.
struct StartOptionSet {
    QCommandLineOption connect{
        "connect",
        "Connects ID at start: a widget by its USB serial string (EN123456) or 'ola:N', OLA's "
        "universe N. May be given again, or as a comma list: each ID is connected, in the order "
        "given, the first as line 1. The first, absent, is waited for, and connected again each "
        "time it comes back.",
        "ID"};
    QCommandLineOption watch{
        "watch",
        "Starts the watch as soon as the window is up, with its saved settings, on the lines "
        "last connected or those of --connect; asks no question (the welcome text goes to "
        "$XDG_STATE_HOME/tavrel/tavrel.log)."};
    QCommandLineOption watchOn{
        "watch-on",
        "With --watch: what to watch for, instead of the saved setting: a comma list of lost, "
        "stall, damaged, start-code, slots, flicker and channel conditions (ch12>200, ch12<10, "
        "ch12:change, ch1-48:diff>50).",
        "KINDS"};
    QCommandLineOption before{
        "before", "With --watch: seconds kept before each moment (0 to 3600).", "SECONDS"};
    QCommandLineOption after{"after", "With --watch: seconds kept after each moment (0 to 3600).",
                             "SECONDS"};
    QCommandLineOption moments{"moments", "With --watch: the folder the moments are written to.",
                               "DIR"};

    void AddTo(QCommandLineParser& parser) const {
        for (const QCommandLineOption* o : {&connect, &watch, &watchOn, &before, &after, &moments})
            parser.addOption(*o);
    }
    tavrel::StartOptionTexts Texts(const QCommandLineParser& parser) const {
        tavrel::StartOptionTexts t;
        for (const QString& id : parser.values(connect)) t.connect.push_back(id.toStdString());
        t.watch = parser.isSet(watch);
        auto one = [&](const QCommandLineOption& o, std::optional<std::string>& to) {
            if (parser.isSet(o)) to = parser.values(o).constLast().toStdString();
        };
        one(watchOn, t.watchOn);
        one(before, t.before);
        one(after, t.after);
        one(moments, t.moments);
        return t;
    }
};

// The usage line names the program from the application object's first argument (without one
// Qt prints a placeholder); a core application needs no display. It is given the program's file
// name alone, as it would be typed.
void PrintHelp(const QCommandLineParser& parser, const QString& program) {
    QByteArray name = QFileInfo(program).fileName().toLocal8Bit();
    int namedArgc = 1;
    char* namedArgv[] = {name.data(), nullptr};
    QCoreApplication named(namedArgc, namedArgv);
    std::printf("%s%s%s", parser.helpText().toLocal8Bit().constData(),
                tavrel::FileCommandsHelp().c_str(), kEnvironmentHelp);
}

}  // namespace

int main(int argc, char** argv) {
    // The file commands need neither a display nor a driver: no toolkit is started for them.
    if (argc >= 2 && tavrel::IsFileCommand(argv[1]))
        return tavrel::RunFileCommand(std::vector<std::string>(argv + 1, argv + argc));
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
    const StartOptionSet start;
    start.AddTo(parser);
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
        PrintHelp(parser, arguments.value(0, "tavrel"));
        return 0;
    }
    if (parser.isSet(version)) {
        std::printf("tavrel %s\n", TAVREL_VERSION);
        return 0;
    }
    // Every value is checked before any window: a wrong one never half-starts a watch.
    const tavrel::StartOptionsParse options =
        tavrel::ParseStartOptions(start.Texts(parser), QDir::currentPath().toStdString());
    if (!options.ok()) {
        std::fprintf(stderr, "tavrel : %s (tavrel --help)\n", options.error.c_str());
        return tavrel::kExitUsage;
    }
    if (!HaveDisplay()) {
        std::fprintf(stderr,
                     "tavrel: no display found (DISPLAY is not set). Start it from a desktop "
                     "session, or set QT_QPA_PLATFORM=offscreen for a run without a screen.\n");
        return 1;
    }

    // Wayland ties the window to the installed desktop entry (its icon and name) by this name.
    QGuiApplication::setDesktopFileName("tavrel");
    tavrel::QtSession session(argc, argv);
    tavrel::SteadyTickCounter ticks;
    tavrel::Program program(session.gui(), ticks);
    program.driver.path =
        tavrel::DriverPath(QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString(),
                           QFile::encodeName(parser.value(driver)).toStdString());
    program.FrameLog.SetBudget(tavrel::DefaultLogBudget());  // when meminfo cannot tell
    program.FrameLog.SetMeminfoPath("/proc/meminfo");
    program.journalFolder = tavrel::JournalFolder::FromEnvironment();
    program.start = options.options;
    program.readOnThread = true;
    return tavrel::RunToEnd(program);
}
