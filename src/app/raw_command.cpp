// Raw recording (S) as the user runs it: every frame is recorded while only the elapsed time
// and the frame count change on screen; S or Escape stops it.
#include "app/capture_commands.h"
#include "app/capture_loop.h"
#include "app/capture_status.h"
#include "app/commands.h"
#include "app/journal_commands.h"
#include "app/program.h"
#include "display/universe.h"
#include "interface/ola/ola_source.h"
#include "recording/log_file.h"

namespace tavrel {

namespace {

class RawSteps final : public CaptureSteps {
  public:
    explicit RawSteps(Program& p) : p_(p), run_(p) {}
    void Start() { run_.Start(p_.sources); }
    void Finish() { run_.Finish(); }
    Receipt Take(std::size_t line, DmxSource& source, Delivery delivery) override {
        if (delivery != Delivery::Frame) return Receipt::None;
        const Receipt receipt = run_.Take(line, source.Frame());
        if (receipt == Receipt::Taken) {
            // Every line's frames in the count, the latest time of any: they move while any
            // line records.
            ShowProgress(p_, run_.ElapsedMs(), run_.MessageCount());
            if (p_.watchRun != nullptr) p_.watchRun->Frame(line, run_.LineMs(line), source.Frame());
        }
        return receipt;
    }
    bool Command(int command) override {
        UniverseCommand(p_.gui, p_.universe, command);
        // The watch stops on its own key; S alone on S.
        const int stop = p_.watchRun != nullptr ? kCmdWatch : kCmdRawRecording;
        return command == stop || command == kCmdEscape;
    }

  private:
    Program& p_;
    RawRecording run_;
};

void RunRaw(Program& p, const char* mode, bool full) {
    RawSteps steps(p);
    steps.Start();
    p.gui.SetText(kModeLabel, mode);
    RunCapture(p, steps, true, full);
    steps.Finish();
}

}  // namespace

void CommandRawRecording(Program& p) {
    if (RefuseWithoutInterface(p)) return;
    p.FrameLog.ClearLog();
    p.FrameLog.TakeBudget();
    p.recording = CaptureStarting(RecordingMode::Raw, p);
    // Each source its line; without memory for them S stops before its first turn.
    const bool full = !AddSourceLines(p, p.sources, RecordingMode::Raw);
    BeginJournal(p);
    RunRaw(p, "Enregistrement Brut", full);
    EndJournal(p);
    // S neither reads nor changes the entry: it shows again what it held before.
    p.gui.SetText(kEntryLabel, p.entryText);
}

void RunRawRecording(Program& p, const char* mode) {
    // Each source its line, as in S: the watch keeps every one.
    const bool full = !AddSourceLines(p, p.sources, RecordingMode::Raw);
    RunRaw(p, mode, full);
}

}  // namespace tavrel
