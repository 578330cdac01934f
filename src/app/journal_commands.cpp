#include "app/journal_commands.h"

#include <unistd.h>

#include <ctime>
#include <utility>

#include "app/capture_watch.h"
#include "app/file_commands.h"
#include "app/program.h"

#ifndef TAVREL_VERSION
// Stands in when the build defines no version, so that BeginJournal still has a string to pass.
#define TAVREL_VERSION "unknown"
#endif

namespace tavrel {

namespace {

std::string TwoDigits(long value) {
    return (value < 10 ? "0" : "") + std::to_string(value);
}

// Frames are counted as the labels count them, every record, an E recording's first one
// included. Whether the capture took anything: an E recording's first record is its own.
bool TookFrames(const JournalSummary& s) {
    return s.records > (s.header.mode == RecordingMode::ChangeOfState ? 1u : 0u) ||
           s.moreRecords > 0;
}

bool TookFrames(const Program& p) {
    for (std::size_t line = 0; line < p.lines.Count(); ++line) {
        const std::size_t own = p.lines.Info(line).mode == RecordingMode::ChangeOfState ? 1 : 0;
        if (p.lines.Log(line).Size() > own) return true;
    }
    return false;
}

}  // namespace

std::string StartText(std::int64_t startUtcMs) {
    if (startUtcMs == kUnknownStart) return "date inconnue";
    const auto seconds = static_cast<std::time_t>(startUtcMs / 1000);
    std::tm local{};
    char text[32];
    // The result is in the machine's local time. strftime returns 0 when the text does not fit and
    // leaves the buffer unspecified, so that case must not reach the return below.
    if (localtime_r(&seconds, &local) == nullptr ||
        std::strftime(text, sizeof text, "%d/%m/%Y %H:%M:%S", &local) == 0)
        return "date inconnue";
    return text;
}

// Whole seconds, rounded down, with zero or negative times shown as "0 s". For 125000 ms: 125 s, h
// = 0, m = 125 / 60 % 60 = 2, s = 5, giving "2 min 05 s".
std::string DurationText(std::int32_t ms) {
    const long seconds = ms > 0 ? ms / 1000 : 0;
    const long h = seconds / 3600;
    const long m = seconds / 60 % 60;
    const long s = seconds % 60;
    if (h > 0) return std::to_string(h) + " h " + TwoDigits(m) + " min " + TwoDigits(s) + " s";
    if (m > 0) return std::to_string(m) + " min " + TwoDigits(s) + " s";
    return std::to_string(s) + " s";
}

std::string ModeText(RecordingMode mode) {
    switch (mode) {
        case RecordingMode::Raw:
            return "brut (S)";
        case RecordingMode::ChangeOfState:
            return "écoute (E)";
        case RecordingMode::Unknown:
            break;
    }
    return "importé";
}

void JournalHook::Turn(const Program& p) {
    journal_.Turn(p.lines);
}

void BeginJournal(Program& p) {
    p.journaling = true;
    p.recordingJournalFault = JournalFault::None;  // a new recording
    p.journal.Begin(p.journalFolder, p.recording, TAVREL_VERSION);
}

void EndJournal(Program& p) {
    if (!std::exchange(p.journaling, false)) return;
    if (p.journal.Running()) {
        p.journal.End(p.lines);
        // A capture stopped before its first frame leaves nothing worth listing.
        if (!TookFrames(p)) unlink(p.journal.Path().c_str());
    }
    // Known only now: the journal's last blocks may have failed.
    p.recordingJournalFault = p.journal.Fault();
    ShowIdleHealth(p);
}

void ForgetJournalFault(Program& p) {
    p.recordingJournalFault = JournalFault::None;
    ShowIdleHealth(p);
}

std::string JournalHealthText(const Program& p) {
    // R journals nothing: a fault left from the last S or E is not its own.
    const JournalFault fault = p.journal.Fault();
    if (!p.journaling || fault == JournalFault::None) return "";
    return std::string("Journal arrêté : ") + JournalFaultText(fault);
}

std::string JournalIncompleteText(JournalFault fault) {
    if (fault == JournalFault::None) return "";
    return std::string("Dernier enregistrement : journal incomplet (") + JournalFaultText(fault) +
           ")";
}

std::string RecordingDescription(const JournalSummary& s) {
    return StartText(s.header.startUtcMs) + ", " +
           (s.headerDamaged ? "mode inconnu" : ModeText(s.header.mode)) + ", " +
           DurationText(s.lastTimeMs) + ", " + std::to_string(s.records) + " trames" +
           (s.lines > 1 ? ", " + std::to_string(s.lines) + " lignes" : "") +
           (s.headerDamaged ? ", en-tête endommagé" : "");
}

std::string InterruptedText(const JournalSummary& s) {
    std::string text =
        "Un enregistrement interrompu a été retrouvé (" + RecordingDescription(s) + ").";
    // One loss is told, in frames when they could be counted; bytes are given only when no lost
    // record was.
    if (s.lostRecords > 0) {
        text += " Sa fin endommagée a été coupée : " + std::to_string(s.lostRecords) +
                " trames perdues.";
    } else if (s.lostBytes > 0) {
        text +=
            " Sa fin endommagée a été coupée : " + std::to_string(s.lostBytes) + " octets perdus.";
    }
    return text + " L'ouvrir ?";
}

void OfferInterruptedRecordings(Program& p) {
    if (!p.journalFolder.On()) return;
    for (const JournalFolder::Entry& e : p.journalFolder.RecoverAbandoned()) {
        if (!TookFrames(e.summary)) continue;  // nothing was taken: kept, not asked about
        if (p.gui.ShowMessage("Enregistrement interrompu", InterruptedText(e.summary),
                              MessageButtons::YesNo) == MessageAnswer::Yes) {
            OpenJournaledRecording(p, e.path);
            return;
        }
    }
}

}  // namespace tavrel
