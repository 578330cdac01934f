// Listening (R) and listening with recording (E) as the user runs them: the live bank of 48
// channels, the entry and Enter that move it, the interface window, and the stop keys.
#include <algorithm>

#include "app/capture_commands.h"
#include "app/capture_loop.h"
#include "app/capture_status.h"
#include "app/commands.h"
#include "app/journal_commands.h"
#include "app/program.h"
#include "display/interface_window.h"
#include "display/main_window.h"
#include "display/universe.h"
#include "interface/ola/ola_source.h"
#include "recording/log_file.h"

namespace tavrel {

namespace {

constexpr std::int32_t kLastFirstChannel = 465;  // 48 cells then end at channel 512

class ListenSteps final : public CaptureSteps {
  public:
    ListenSteps(Program& p, bool record, int ownKey)
        : p_(p), listening_(p, record), ownKey_(ownKey) {}
    bool Start() { return listening_.Start(p_.sources); }
    void Finish() { listening_.Finish(); }
    const Listening& Run() const { return listening_; }
    void ShowLiveBank() {
        ShowSnapshotInBank(p_, p_.viewFirstChannel, listening_.Levels().data(), kBankCells);
    }

    Receipt Take(std::size_t line, DmxSource& source, Delivery delivery) override {
        if (delivery != Delivery::Change) return Receipt::None;
        const SlotChanges& changes = source.Changes();
        const Receipt receipt = listening_.Take(line, changes);
        if (receipt != Receipt::Taken) return receipt;
        // The labels after a change was taken on any line (every line's messages, the latest
        // time), and the visible cells after one of line 0, the bank's.
        ShowProgress(p_, listening_.ElapsedMs(), listening_.MessageCount());
        if (line != 0) return receipt;
        for (const SlotChange& change : changes)
            SetChannelCell(p_, p_.viewFirstChannel, change.slot, change.level);
        return receipt;
    }

    bool Command(int command) override {
        if (IsDigitCommand(command)) {
            AppendEntryDigit(p_, command);
            return false;
        }
        switch (command) {
            case kCmdBackspace:
                ClearEntry(p_);
                return false;
            case kCmdEscape:
                return true;
            case kCmdEnter:
                MoveBank();
                return false;
            case kCmdListen:
            case kCmdListenRecord:
                return command == ownKey_;
            case kCmdInterface:
                // Shown as it is: the list is not rebuilt and the connection not probed.
                ShowInterfaceWindow(p_);
                return false;
            default:
                UniverseCommand(p_.gui, p_.universe, command);
                return false;  // and the decimal point, S, the graph keys, "Quitter", "A propos",
                               // "Aide"
        }
    }

    void Control(int id) override {
        if (id == kCloseButton) HideInterfaceWindow(p_);
    }

  private:
    // Enter: move the visible window of channels and redraw it from the levels known so far.
    void MoveBank() {
        const std::int32_t value = EntryValue(p_.entryText);
        p_.entryText.clear();
        if (value >= 1) {
            p_.viewFirstChannel = std::min(value, kLastFirstChannel);
            LabelBankChannels(p_, p_.viewFirstChannel);
            ShowLiveBank();
        }
        p_.gui.SetText(kEntryLabel, p_.entryText);
    }

    Program& p_;
    Listening listening_;
    int ownKey_;
};

void StartListening(Program& p, bool record) {
    if (RefuseWithoutInterface(p)) return;
    if (record) {
        p.FrameLog.ClearLog();
        // A new recording: the events of the one before are not its own (nor its journal's).
        p.events.Clear();
        p.FrameLog.TakeBudget();
        p.recording = CaptureStarting(RecordingMode::ChangeOfState, p);
    }
    // E: each source its line; without memory for them E stops before its first turn.
    const bool linesMade = !record || AddSourceLines(p, p.sources, RecordingMode::ChangeOfState);
    SelectMainTab(p, kBankTab);
    // The entry is consumed; EntryLabel keeps showing it until the next entry command.
    const std::int32_t value = EntryValue(p.entryText);
    p.entryText.clear();
    if (value >= 1 && value <= 512) p.viewFirstChannel = value;
    LabelBankChannels(p, p.viewFirstChannel);
    if (record) {
        BeginJournal(p);
        RunListenAndRecord(p, !linesMade);
        EndJournal(p);
    } else {
        RunListen(p);
    }
}

}  // namespace

void CommandListen(Program& p) {
    StartListening(p, false);
}
void CommandListenAndRecord(Program& p) {
    StartListening(p, true);
}

void RunListen(Program& p) {
    ListenSteps steps(p, false, kCmdListen);
    p.gui.SetText(kModeLabel, "Ecoute");
    steps.Start();
    steps.ShowLiveBank();
    RunCapture(p, steps, false);
    steps.Finish();
    // R keeps no recording: what it found was for the time it ran.
    p.listenEvents.Clear();
}

void RunListenAndRecord(Program& p, bool full) {
    ListenSteps steps(p, true, kCmdListenRecord);
    p.gui.SetText(kModeLabel, "Enregistrement");
    // Without memory for the all-zero first records the mode stops before its loop.
    full = !steps.Start() || full;
    ShowProgress(p, 0, steps.Run().MessageCount());
    steps.ShowLiveBank();
    RunCapture(p, steps, false, full);
    steps.Finish();
}

}  // namespace tavrel
