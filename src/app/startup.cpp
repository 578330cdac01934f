#include "app/startup.h"

#include <unistd.h>

#include <cstdio>

#include "app/capture_watch.h"
#include "app/commands.h"
#include "app/journal_commands.h"
#include "app/program.h"
#include "app/start_line.h"
#include "app/start_log.h"
#include "app/texts.h"
#include "app/windows.h"
#include "display/main_window.h"
#include "platform/rounding.h"
#include "recording/safe_file.h"

namespace tavrel {

std::size_t DefaultLogBudget() {
    long pages = sysconf(_SC_PHYS_PAGES);
    long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return static_cast<std::size_t>(1) << 30;
    return static_cast<std::size_t>(pages) / 4 * 3 * static_cast<std::size_t>(pageSize);
}

std::string DriverPath(const std::string& programDir, const std::string& choice) {
    std::string name;
    if (choice == "sim") name = "libtavrel-d2xx-sim.so";
    if (choice == "serial") name = "libtavrel-d2xx-serial.so";
    if (name.empty()) return choice;
    std::string beside = programDir + "/" + name;
    if (access(beside.c_str(), F_OK) == 0) return beside;
    return programDir + "/../lib/tavrel/" + name;
}

void InitialiseState(Program& p) {
    // Every variable already holds its start value from Program's constructor.
    p.receiveBuffer.assign(kReceiveBufferSize, 0);
    p.InterfaceTable = {};
    p.barWidth = RoundHalfDown(18.510639f);
    p.rowHeight = RoundHalfDown(260.0f);
    p.FrameLog.ClearLog();
    p.graphLevelMax = 255;
    p.graphLevelMin = 0;
    p.viewFirstChannel = 1;
    p.graphChannel = 1;
}

void RunProgram(Program& p) {
    InitialiseState(p);
    // What a killed save left where the file dialogs open.
    if (const std::string folder = p.gui.FileDialogFolder(); !folder.empty())
        RemoveStaleTemporaries(folder);
    if (LoadDriver(p.driver) != 1) {
        // The box stays as it always was; the loader's reason goes to whoever started us.
        std::fprintf(stderr, "tavrel: no usable driver library: %s\n", p.driver.loadError.c_str());
        p.gui.ShowMessage("Erreur", "Pas de librairie FTDI", MessageButtons::Ok);
        EndProgram(p);
    }
    // A run started to watch has no one to answer: the question goes to the log.
    if (p.start.watch)
        WriteStartLog(WelcomeText());
    else if (p.gui.ShowMessage("TAvREl", WelcomeText(), MessageButtons::YesNo) !=
             MessageAnswer::Yes)
        EndProgram(p);
    ListInterfaces(p);
    OpenMainWindow(p);
    OpenInterfaceWindow(p);
    LabelBankChannels(p, p.viewFirstChannel);
    ShowIdleHealth(p);
    ConnectAtStart(p);
    // Nor is anyone there to answer the offer of a capture that never ended.
    if (p.start.watch)
        StartWatchFromOptions(p, p.start);
    else
        OfferInterruptedRecordings(p);
    RunIdleLoop(p);
    EndProgram(p);
}

int RunToEnd(Program& p) {
    try {
        RunProgram(p);
    } catch (const ProgramEnded& end) {
        return end.exitCode;
    }
}

void EndProgram(Program& p) {
    // Buffers first, then the driver, then the image and windows, then the rest. Open devices
    // are not closed: the system releases them with the process.
    p.receiveBuffer.clear();
    p.receiveBuffer.shrink_to_fit();
    EndJournal(p);  // a capture ended by the close box or Quitter is closed whole
    UnloadDriver(p.driver);
    p.GraphImage.Release();
    if (p.windowsOpen) {
        p.gui.CloseWindow(InterfaceWindowId);
        p.gui.CloseWindow(MainWindowId);
        p.windowsOpen = false;
    }
    p.InterfaceTable = {};
    p.extraInterfaces.clear();
    p.FrameLog.ClearLog();
    p.lines.DropMore();  // the other lines' logs with line 0's
    p.entryText.clear();
    throw ProgramEnded{0};
}

}  // namespace tavrel
