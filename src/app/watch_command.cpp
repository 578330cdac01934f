#include "app/watch_command.h"

#include <malloc.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>

#include "app/capture_commands.h"
#include "app/capture_status.h"
#include "app/file_commands.h"
#include "app/program.h"
#include "app/start_line.h"
#include "app/watch_settings.h"
#include "app/windows.h"
#include "recording/journal_folder.h"

#ifndef TAVREL_VERSION
#define TAVREL_VERSION "unknown"
#endif

namespace tavrel {

namespace {

constexpr const char* kTitle = "Surveillance";
// Blocks from this size on are mapped apart and given back to the system when freed.
constexpr int kReturnedBlockBytes = 1 << 20;
constexpr int kLongestSpanSeconds = 3600;

WatchSpans SpansOf(const WatchSettings& s) {
    return {s.beforeSeconds * 1000, s.afterSeconds * 1000, WatchSpans{}.longestMs};
}

// A folder the user names has the budget the default one would: TAVREL_MOMENTS_LIMIT, else
// the journal's.
MomentFolder FolderOf(const WatchSettings& s) {
    if (s.folder.empty()) return MomentFolder::FromEnvironment();
    const char* limit = std::getenv("TAVREL_MOMENTS_LIMIT");
    return {s.folder, limit != nullptr ? ParseByteSize(limit) : 0};
}

void Refuse(Program& p, const std::string& why) {
    p.gui.ShowMessage(kTitle, why, MessageButtons::Ok);
}

// A whole number of seconds from 0 to an hour, spaces around allowed.
std::optional<int> Seconds(const std::string& text) {
    std::size_t from = text.find_first_not_of(' ');
    const std::size_t to = text.find_last_not_of(' ');
    if (from == std::string::npos) return std::nullopt;
    int value = 0;
    const char* end = text.data() + to + 1;
    const auto [at, ec] = std::from_chars(text.data() + from, end, value);
    if (ec != std::errc() || at != end || value < 0 || value > kLongestSpanSeconds)
        return std::nullopt;
    return value;
}

std::optional<int> AskSeconds(Program& p, const std::string& question, int now) {
    const std::optional<std::string> answer = p.gui.AskText(kTitle, question, std::to_string(now));
    if (!answer) return std::nullopt;
    const std::optional<int> seconds = Seconds(*answer);
    if (!seconds)
        Refuse(p, "Durée non valide : " + *answer +
                      "\nUn nombre entier de secondes, de 0 à 3600, est attendu.");
    return seconds;
}

void RunWatch(Program& p) {
    const WatchParse parse = ParseWatchConditions(p.watchSettings.conditions);
    if (!parse.ok()) {
        Refuse(p, parse.error);
        return;
    }
    if (RefuseWithoutInterface(p)) return;
    // A watch frees a frame-log chunk (4 MB) every few minutes and a moment's copy with each
    // moment, for days: by default the allocator would keep such blocks once one was freed, and
    // the resident memory would creep up with its holes (36 to 51 MB over a week, against 20 to
    // 25 MB so).
    mallopt(M_MMAP_THRESHOLD, kReturnedBlockBytes);
    // Spare chunks would stay resident all along (8.5 MB): a chunk now and then is mapped anew
    // instead, its pages resident only as they are written (12 to 22 MB over a week so).
    FrameLog::KeepSpareChunks(false);
    const std::optional<ConnectTarget> line = SelectedTarget(p);
    WatchRun run(p, parse.conditions, SpansOf(p.watchSettings), FolderOf(p.watchSettings),
                 p.watchSettings.notify);
    CaptureHook* const hook = p.captureHook;
    p.captureHook = &run;
    p.watchRun = &run;
    p.FrameLog.ClearLog();
    p.FrameLog.TakeBudget();
    p.recording = CaptureStarting(RecordingMode::Raw, p);
    BeginJournal(p);
    RunRawRecording(p, "Surveillance");
    EndJournal(p);
    p.watchRun = nullptr;
    p.captureHook = hook;
    p.lastWatchMoments = run.Written();
    FrameLog::KeepSpareChunks(true);
    p.gui.SetText(kEntryLabel, p.entryText);
    if (run.LineGone() && line) ResumeWatchOnReturn(p, *line);
}

}  // namespace

WatchRun::WatchRun(Program& p, std::vector<WatchCondition> conditions, WatchSpans spans,
                   MomentFolder folder, bool notify)
    : p_(p),
      line_(std::move(conditions), spans),
      saver_(std::move(folder), spans, TAVREL_VERSION),
      notify_(notify) {}

WatchRun::~WatchRun() {
    p_.eventTap = nullptr;
}

void WatchRun::Frame(std::size_t line, std::int32_t timeMs, const DmxFrame& frame) {
    line_.Frame(timeMs, frame, line);
}

void WatchRun::Started(const Program& /*p*/) {
    // Every line the capture records is watched; a moment holds them all.
    const std::size_t lines = p_.lines.Count();
    line_.Start(lines);
    recent_.assign(lines, {});
    p_.eventTap = [this](std::size_t line, const LineEvent& e) {
        if (line >= recent_.size()) return;
        line_.Event(e, line);
        recent_[line].push_back(e);
    };
}

std::int32_t WatchRun::NowMs() const {
    std::int32_t now = 0;
    for (std::size_t line = 0; line < p_.DetectorCount(); ++line)
        now = std::max(now, p_.Detector(line).NowMs());
    return now;
}

std::int32_t WatchRun::UnsaidSinceMs(std::int32_t nowMs) const {
    // A line gone says nothing more: its finder, stopped at its last frame, must not hold the
    // others' moments and logs back for the rest of the watch.
    std::int32_t unsaid = nowMs;
    for (std::size_t line = 0; line < p_.DetectorCount(); ++line) {
        const EventDetector& d = p_.Detector(line);
        if (!d.SourceGone()) unsaid = std::min(unsaid, d.UnsaidSinceMs());
    }
    return unsaid;
}

void WatchRun::Turn(const Program& /*p*/) {
    // The loop has cleared the line's record once it went: the watch waits for it in idle.
    if (SelectedInterfaceConnected(p_) != 1) lineGone_ = true;
    const std::int32_t now = NowMs();
    const std::int32_t unsaid = UnsaidSinceMs(now);
    // A moment waits for the events the detector may still say within it (a run under way),
    // but no longer than its span after: a signal lost for hours must not hold it back.
    const WatchSpans& spans = line_.Tracker().Spans();
    NotifyBegun();
    Write(line_.TakeComplete(std::max(std::min(now, unsaid), now - spans.afterMs)));
    TakeWritten();
    const std::int32_t keep = line_.KeepSpanMs(now, unsaid);
    // The journal takes what is due before the logs drop it; it then follows the span held.
    p_.journalHook.Turn(p_);
    // Each log keeps the span before its own last record: a line gone quiet keeps what it last
    // had, no more.
    for (std::size_t line = 0; line < p_.lines.Count(); ++line) p_.lines.Log(line).KeepLastMs(keep);
    for (std::deque<LineEvent>& events : recent_)
        while (!events.empty() && std::int64_t{events.front().timeMs} < std::int64_t{now} - keep)
            events.pop_front();
}

void WatchRun::Ended(const Program& /*p*/) {
    // The detector has said every event by now: what is under way is written as it stands.
    Write(line_.TakeComplete(std::numeric_limits<std::int32_t>::max()));
    Settle();
    TakeWritten();
    p_.eventTap = nullptr;
}

void WatchRun::Write(const std::vector<Moment>& moments) {
    if (moments.empty()) return;
    std::vector<EventLog> events(recent_.size());
    std::vector<const EventLog*> each;
    for (std::size_t line = 0; line < recent_.size(); ++line) {
        events[line].SetCap(recent_[line].size());
        for (const LineEvent& e : recent_[line]) events[line].Add(e);
        each.push_back(&events[line]);
    }
    for (const Moment& m : moments) saver_.Save(m, p_.lines, each);
}

void WatchRun::NotifyBegun() {
    const std::uint64_t begun = Caught();
    if (!notify_ || begun == notified_) return;
    notified_ = begun;
    // The moment under way is the one just begun: several in one turn are said as one.
    const std::optional<Moment>& open = line_.Tracker().Open();
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const LocalStamp at =
        LocalStampOf(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
    char clock[16];
    std::snprintf(clock, sizeof clock, "%02d:%02d:%02d", at.hour, at.minute, at.second);
    p_.gui.Notify("Tavrel : surveillance", "Moment " + std::to_string(begun) + " : " +
                                               (open ? open->cause : std::string("moment")) +
                                               " à " + clock);
}

void WatchRun::TakeWritten() {
    for (std::string& path : saver_.TakeWritten()) written_.push_back(std::move(path));
}

WatchHealth WatchHealthText(const WatchRun& run) {
    const std::uint64_t n = run.Caught();
    WatchHealth health{std::to_string(n) + (n == 1 ? " moment" : " moments"), false};
    if (run.FolderFull()) {
        health = {health.text + " · Surveillance : dossier plein, moments comptés mais non écrits",
                  true};
    } else if (run.Failed() > 0) {
        health = {health.text + " · Surveillance : " + std::to_string(run.Failed()) +
                      " moments non écrits",
                  true};
    }
    return health;
}

bool AskWatchSettings(Program& p) {
    if (p.watchSettings.conditions.empty())
        p.watchSettings = LoadWatchSettings(WatchSettingsPath());
    WatchSettings s = p.watchSettings;
    const std::optional<std::string> conditions = p.gui.AskText(
        kTitle,
        "Déclencheurs, séparés par des virgules : événements (lost, stall…) ou canaux "
        "(ch12>200, ch12:change, ch1-48:diff>50)",
        s.conditions);
    if (!conditions) return false;
    const WatchParse parse = ParseWatchConditions(*conditions);
    if (!parse.ok()) {
        Refuse(p, parse.error);
        return false;
    }
    s.conditions = *conditions;
    const std::optional<int> before = AskSeconds(p, "Secondes gardées avant :", s.beforeSeconds);
    if (!before) return false;
    const std::optional<int> after = AskSeconds(p, "Secondes gardées après :", s.afterSeconds);
    if (!after) return false;
    s.beforeSeconds = *before;
    s.afterSeconds = *after;
    const std::string shown = s.folder.empty() ? MomentFolder::FromEnvironment().Path() : s.folder;
    const std::optional<std::string> folder = p.gui.AskText(kTitle, "Dossier des moments :", shown);
    if (!folder) return false;
    if (folder->empty() || folder->front() != '/') {
        Refuse(p, "Dossier non valide : un chemin complet, commençant par /, est attendu.");
        return false;
    }
    // The setting in use offered first.
    const std::vector<std::string> answers =
        s.notify ? std::vector<std::string>{"Oui", "Non"} : std::vector<std::string>{"Non", "Oui"};
    const std::optional<int> notify =
        p.gui.AskChoice(kTitle, "Notification du bureau à chaque moment :", answers);
    if (!notify || *notify < 0 || *notify > 1) return false;
    s.notify = answers[static_cast<std::size_t>(*notify)] == "Oui";
    s.folder = *folder == MomentFolder::FromEnvironment().Path() ? std::string() : *folder;
    p.watchSettings = s;
    if (!SaveWatchSettings(WatchSettingsPath(), s))
        Refuse(p, "Réglages de la surveillance non enregistrés dans " + WatchSettingsPath() +
                      " : ils valent jusqu'à la fin du programme.");
    return true;
}

void CommandWatch(Program& p) {
    // W while the watch waits for its line: it no longer does.
    if (p.watchResumes) {
        CancelWatchResume(p);
        return;
    }
    if (p.watchSettings.conditions.empty())
        p.watchSettings = LoadWatchSettings(WatchSettingsPath());
    if (p.watchSettings.conditions.empty() && !AskWatchSettings(p)) return;
    RunWatch(p);
}

void CommandWatchSettings(Program& p) {
    if (AskWatchSettings(p)) RunWatch(p);
}

void CommandWatchMoments(Program& p) {
    const MomentFolder folder = FolderOf(p.watchSettings);
    std::vector<std::string> names = folder.Recordings();
    if (names.empty()) {
        p.gui.ShowMessage("Information", "Aucun moment dans " + folder.Path(), MessageButtons::Ok);
        return;
    }
    // Named by date and time: the newest last by name, shown first.
    std::sort(names.rbegin(), names.rend());
    const auto chosen = p.gui.AskChoice("Moments de la surveillance",
                                        "Moment à ouvrir (" + folder.Path() + ") :", names);
    if (!chosen || *chosen < 0 || *chosen >= static_cast<int>(names.size())) return;
    OpenRecordingFile(p, folder.Path() + "/" + names[static_cast<std::size_t>(*chosen)]);
}

}  // namespace tavrel
