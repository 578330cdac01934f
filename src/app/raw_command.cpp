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
    Receipt Take(std::size_t /*line*/, DmxSource& source, Delivery delivery) override {
        if (delivery != Delivery::Frame) return Receipt::None;
        const Receipt receipt = run_.Take(source.Frame());
        if (receipt == Receipt::Taken) {
            ShowProgress(p_, run_.ElapsedMs(), run_.MessageCount());
            if (p_.watchRun != nullptr) p_.watchRun->Frame(run_.ElapsedMs(), source.Frame());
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

}  // namespace

void CommandRawRecording(Program& p) {
    if (RefuseWithoutInterface(p)) return;
    p.FrameLog.ClearLog();
    p.FrameLog.TakeBudget();
    p.recording = CaptureStarting(RecordingMode::Raw, p);
    BeginJournal(p);
    RunRawRecording(p);
    EndJournal(p);
    // S neither reads nor changes the entry: it shows again what it held before.
    p.gui.SetText(kEntryLabel, p.entryText);
}

void RunRawRecording(Program& p, const char* mode) {
    RawSteps steps(p);
    steps.Start();
    p.gui.SetText(kModeLabel, mode);
    RunCapture(p, steps, true);
}

}  // namespace tavrel
