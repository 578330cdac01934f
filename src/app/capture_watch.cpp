#include "app/capture_watch.h"

#include <algorithm>
#include <string>
#include <vector>

#include "app/file_views.h"
#include "app/health_texts.h"
#include "app/journal_commands.h"
#include "app/program.h"
#include "app/windows.h"
#include "display/universe.h"

namespace tavrel {

namespace {

constexpr std::uint8_t kRdmStartCode = 0xCC;

constexpr const char* kHealthParts = "  ·  ";

// Sets the line's text and colours, only when they change.
void SetHealth(Program& p, const std::string& text, bool warning) {
    if (warning != p.healthWarning) {
        if (warning) {
            p.gui.SetLabelColours(kHealthLabel, kWarningBackground, kWarningText);
        } else {
            p.gui.SetLabelColours(kHealthLabel, std::nullopt, std::nullopt);
        }
        p.healthWarning = warning;
    }
    if (text != p.healthText) {
        p.gui.SetText(kHealthLabel, text);
        p.healthText = text;
    }
}

// A widget or universe for the health line: "DMX USB PRO · USB EN123456", "OLA univers 1 ·
// Scène".
std::string SourceName(const SourceIdentity& id) {
    if (id.kind != SourceIdentity::Kind::Widget) return id.description;
    std::string text = ConnectedText(id.description, id.serial);
    const std::string caption = "Interface : ";
    return text.starts_with(caption) ? text.substr(caption.size()) : text;
}

// One connected line as the health line names it between captures.
std::string ConnectedLineText(const Program& p, const ConnectedLine& line) {
    if (line.kind == ConnectedLine::Kind::OlaUniverse) {
        const OlaUniverseInfo* universe = OlaUniverseAt(p, line.entry);
        return universe != nullptr ? OlaConnectedText(OlaSourceName(universe->id), universe->name)
                                   : OlaSourceName(line.universe->Universe());
    }
    const InterfaceRecord* record = InterfaceRecordAt(p, line.entry);
    return record != nullptr ? ConnectedText(record->description, record->serialNumber)
                             : kNoInterfaceText;
}

// Line 1 of the connected set, after how many lines there are when there are several; or the
// selection when it is held without a Connection; or that there is none.
std::string ConnectedSourceText(const Program& p) {
    if (const std::vector<ConnectedLine> lines = ConnectedLines(p); !lines.empty()) {
        const std::string first = ConnectedLineText(p, lines.front());
        return lines.size() > 1 ? LinesText(lines.size()) + " · " + first : first;
    }
    if (SelectedInterfaceConnected(p) != 1) return kNoInterfaceText;
    if (const OlaUniverseInfo* universe = OlaUniverseAt(p, p.selectedInterface))
        return OlaConnectedText(OlaSourceName(universe->id), universe->name);
    const InterfaceRecord* record = InterfaceRecordAt(p, p.selectedInterface);
    return record != nullptr ? ConnectedText(record->description, record->serialNumber)
                             : kNoInterfaceText;
}

}  // namespace

HealthLine IdleHealthLine(const Program& p) {
    HealthLine line{p.connectionReason, !p.connectionReason.empty()};
    if (line.text.empty()) line.text = ConnectedSourceText(p);
    const std::string journal = JournalIncompleteText(p.recordingJournalFault);
    if (!journal.empty()) {
        line.text += kHealthParts + journal;
        line.warning = true;
    }
    return line;
}

void ShowIdleHealth(Program& p) {
    const HealthLine line = IdleHealthLine(p);
    SetHealth(p, line.text, line.warning);
}

CaptureWatch::CaptureWatch(Program& p, Line line)
    : p_(p), line_(line), on_(p.watchCaptures), lines_(p.sources.size()) {
    ForgetFileOfRecording(p_);
    p_.connectionReason.clear();  // the user has moved on
    if (!on_) return;
    const std::uint32_t now = p_.refreshClock->Now();
    for (LineActivity* a : {&activity_, &dmx_, &rdm_, &other_}) a->Start(now);
    lineHeardAt_.assign(lines_, now);
    lineGone_.assign(lines_, false);
    // In S a channel has a level once a frame carries it; R and E start from known zeros.
    ResetUniverse(p_.universe, line_ == Line::Frames ? 0 : kUniverseChannels);
    ShowHealth(now);
    refreshedAt_ = now;
    if (UniverseShown()) DrawUniverse(p_.gui, p_.universe, now);
    ShowEventsAgain(p_);
}

void CaptureWatch::Frame(const DmxFrame& frame) {
    if (!on_) return;
    const std::uint32_t now = p_.refreshClock->Now();
    Heard();
    const bool flagged = frame.status != 0;
    const std::uint8_t code = frame.StartCode();
    activity_.Note(now);
    // A packet with no start code (a break alone) counts as a frame without channels.
    if (code == 0) {
        dmx_.Note(now);
        channels_ = frame.Channels();
    } else if (code == kRdmStartCode) {
        rdm_.Note(now);
    } else {
        other_.Note(now);
        if (otherCode_ >= 0 && otherCode_ != code) {
            otherCodesMixed_ = true;
            otherCodeChangedAt_ = now;
        }
        otherCode_ = code;
    }
    // Only levels are shown: not the bytes of other start codes (RDM, text), nor a frame the
    // widget says it did not receive whole.
    if (!frame.levels.empty() && code == 0 && !flagged)
        NoteUniverseFrame(p_.universe, frame.levels, now);
}

void CaptureWatch::Changes(const SlotChanges& changes) {
    if (!on_) return;
    const std::uint32_t now = p_.refreshClock->Now();
    Heard();
    activity_.Note(now);
    for (const SlotChange& change : changes)
        NoteUniverseChange(p_.universe, change.slot, change.level, now);
}

void CaptureWatch::LineHeard(std::size_t line) {
    if (on_ && line < lineHeardAt_.size()) lineHeardAt_[line] = p_.refreshClock->Now();
}

std::string CaptureWatch::SilentLineText(std::uint32_t now) const {
    if (line_ != Line::Frames) return "";  // a still line sends no change: not a fault
    for (std::size_t i = 1; i < lineHeardAt_.size(); ++i) {
        const std::uint32_t silence = now - lineHeardAt_[i];
        if (!lineGone_[i] && silence > kSilentAfterMs)
            return "Ligne " + std::to_string(i + 1) + " : " + SilenceText(silence);
    }
    return "";
}

void CaptureWatch::Gone(std::size_t line, const SourceIdentity& source) {
    if (!on_) return;
    if (line < lineGone_.size()) lineGone_[line] = true;
    if (lines_ <= 1) {
        gone_ = true;
        SetHealth(
            p_, OlaUniverseAt(p_, p_.selectedInterface) != nullptr ? kOlaLostText : kUnpluggedText,
            true);
        return;
    }
    if (line == 0) firstLineGone_ = true;
    lineTrouble_ =
        LineGoneText(line, SourceName(source), source.kind != SourceIdentity::Kind::OlaUniverse);
    ShowHealth(p_.refreshClock->Now());
}

int CaptureWatch::Refresh() {
    if (!on_) return static_cast<int>(kRefreshEveryMs);
    const std::uint32_t now = p_.refreshClock->Now();
    const std::uint32_t since = now - refreshedAt_;
    std::uint32_t every = refreshEveryMs_;
    // A quiet line's long wait does not hold the overview back once the user shows its tab.
    if (every > kRefreshEveryMs && since >= kRefreshEveryMs && UniverseShown())
        every = kRefreshEveryMs;
    if (since < every) return static_cast<int>(every - since);
    refreshedAt_ = now;
    ShowHealth(now);
    // Drawn only while shown: the cells keep what came meanwhile, and the first refresh after
    // the user picks the tab draws them all.
    const bool shown = UniverseShown();
    if (shown) DrawUniverse(p_.gui, p_.universe, now);
    RefreshEventsTab(p_, true);  // what is new only
    refreshEveryMs_ = shown ? kRefreshEveryMs : UntilHealthChanges(now);
    return static_cast<int>(refreshEveryMs_);
}

std::uint32_t CaptureWatch::UntilHealthChanges(std::uint32_t now) const {
    // On a quiet line the text only counts whole seconds of silence: refreshed as each one
    // passes rather than four times a second. The next message ends the wait (Heard).
    const std::uint32_t silence = activity_.Silence(now);
    const bool quiet = line_ == Line::Frames
                           ? silence > kSilentAfterMs
                           : activity_.Messages() == 0 || silence >= kWholeSecondsAfterMs;
    if (gone_ || !quiet) return kRefreshEveryMs;
    return 1000 - silence % 1000 + 1;  // a millisecond late rather than early
}

void CaptureWatch::Heard() {
    // A message after a quiet spell is shown at the next turn, or a refresh's interval after
    // the last refresh.
    refreshEveryMs_ = std::min(refreshEveryMs_, kRefreshEveryMs);
}

void CaptureWatch::Stop() {
    if (!on_) return;
    p_.universe.moved.fill(0);  // nothing moves once the capture is over
    DrawUniverse(p_.gui, p_.universe, p_.refreshClock->Now());
    WriteUniverseTips(p_.gui, p_.universe);
    RefreshEventsTab(p_);
    ShowIdleHealth(p_);
}

void CaptureWatch::ShowHealth(std::uint32_t now) {
    if (gone_) return;  // nothing more comes: the line's figures would only mislead
    const HealthLine line = CaptureHealthLine(now);
    SetHealth(p_, line.text, line.warning);
}

HealthLine CaptureWatch::CaptureHealthLine(std::uint32_t now) {
    // Line 1's figures, after how many lines there are and the one in trouble, if any.
    HealthLine line = firstLineGone_ ? HealthLine{} : LineFigures(now);
    if (lines_ > 1) {
        std::string lines = LinesText(lines_);
        const std::string trouble = lineTrouble_.empty() ? SilentLineText(now) : lineTrouble_;
        if (!trouble.empty()) lines = trouble + kHealthParts + lines;
        line = {line.text.empty() ? lines : lines + kHealthParts + line.text,
                line.warning || !trouble.empty()};
    }
    const EventDetector& found = p_.detector;
    if (found.Found() > 0) line.text += EventsText(found.Found());
    // Frames that libola's thread could not hand over are lost: said first, in orange.
    const std::uint64_t dropped = found.DroppedFrames();
    if (dropped > 0) line = {OlaDroppedText(dropped) + " · " + line.text, true};
    if (p_.watchRun != nullptr) {
        const WatchHealth watch = WatchHealthText(*p_.watchRun);
        line = {line.text + kHealthParts + watch.text, line.warning || watch.warning};
    }
    // The capture goes on in memory; the user must know it is no longer safe on disk.
    const std::string journal = JournalHealthText(p_);
    if (!journal.empty()) line = {line.text + kHealthParts + journal, true};
    return line;
}

HealthLine CaptureWatch::LineFigures(std::uint32_t now) {
    const std::uint32_t silence = activity_.Silence(now);
    if (line_ == Line::Changes)
        return {ChangesText(activity_.PerSecond(now), activity_.Messages() > 0, silence)};
    // The detector's: the signal lost, or none yet after a second.
    const EventDetector& found = p_.detector;
    if (found.Lost() || (!found.AnyFrame() && silence > kSilentAfterMs))
        return {SilenceText(static_cast<std::uint32_t>(found.SilenceMs())), true};
    if (activity_.Messages() == 0) return {kWaitingText};
    OtherPackets others{rdm_.PerSecond(now), other_.PerSecond(now), otherCode_};
    // Several codes in the last second are not named: naming the last would flip.
    if (otherCodesMixed_ && now - otherCodeChangedAt_ <= 1000) others.otherCode = -1;
    std::string text = FramesText(dmx_.PerSecond(now), channels_,
                                  static_cast<std::int64_t>(found.DamagedFrames()), others);
    // olad's merge priority of the universe's frames.
    if (const auto priority = p_.sources.empty() ? std::nullopt : p_.sources[0]->Priority())
        text += PriorityText(*priority);
    return {text};
}

bool CaptureWatch::UniverseShown() {
    // A toolkit that cannot tell which tab is shown gets the overview drawn all the same.
    const int tab = p_.gui.ShownTab(kMainPanel);
    return tab == kUniverseTab || tab < 0;
}

}  // namespace tavrel
