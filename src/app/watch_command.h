// The unattended watch: an S capture whose frame logs keep only the span a moment may still
// need, and writes each moment of its lines (a condition fired on any line, a span before and
// after of every line) as a recording of its own in the moments' folder. W starts and stops it;
// "Fichier", "Surveillance…" sets what fires, the spans and the folder, then starts it.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "app/capture_loop.h"
#include "capture/moment_saver.h"
#include "capture/watch_line.h"

namespace tavrel {

struct Program;

// What the user set: the conditions as typed (ParseWatchConditions reads them), the spans in
// seconds, the folder (empty: the default one).
struct WatchSettings {
    std::string conditions;
    int beforeSeconds = 30;
    int afterSeconds = 30;
    std::string folder;
    bool notify = false;  // a desktop notification as each moment begins
};

// The watch's side of the capture: fed every line's events and S's frames, it completes
// moments at each turn, has them written off the capture's path and keeps each line's frame log
// to the span still needed. The capture is not journaled meanwhile: a journal numbers its chunks
// from the capture's start, and the logs drop their oldest ones.
class WatchRun final : public CaptureHook {
  public:
    WatchRun(Program& p, std::vector<WatchCondition> conditions, WatchSpans spans,
             MomentFolder folder, bool notify = false);
    ~WatchRun() override;
    WatchRun(const WatchRun&) = delete;
    WatchRun& operator=(const WatchRun&) = delete;

    // S: a frame of `line` taken, at the capture's time of its delivery.
    void Frame(std::size_t line, std::int32_t timeMs, const DmxFrame& frame);
    void Started(const Program& p) override;
    void Turn(const Program& p) override;
    // The capture is over: the moments under way are written as far as the log goes.
    void Ended(const Program& p) override;
    // Line 0 went away: the capture ends, and the watch waits for it to come back. Another
    // line going leaves the watch on the others.
    bool EndsCapture() const override { return lineGone_; }
    bool LineGone() const { return lineGone_; }

    // Waits until the moments handed over are written (at the end, and for tests).
    void Settle() { saver_.Finish(); }
    // Moments caught since the start, written or not.
    std::uint64_t Caught() const { return line_.Tracker().Begun(); }
    // Whether a moment was left unwritten because the folder's budget is taken.
    bool FolderFull() const { return saver_.OverBudget() > 0; }
    std::uint64_t Failed() const { return saver_.Failed(); }
    // The files written, oldest first.
    const std::vector<std::string>& Written() const { return written_; }

  private:
    void Write(const std::vector<Moment>& moments);
    void TakeWritten();
    void NotifyBegun();
    // The capture's time: the latest any line's finder was told.
    std::int32_t NowMs() const;
    // The earliest time an event of any line still to be said may carry, `nowMs` when none.
    std::int32_t UnsaidSinceMs(std::int32_t nowMs) const;

    // Each line's events of the span the logs keep, for the moments' files: the capture's own
    // lists keep only their first ones once full, and a watch runs for days.
    std::vector<std::deque<LineEvent>> recent_;

    Program& p_;
    WatchLine line_;
    MomentSaver saver_;
    std::vector<std::string> written_;
    bool lineGone_ = false;
    bool notify_;
    std::uint64_t notified_ = 0;  // moments said by a notification
};

// The part of the health line the watch adds: the moments caught, that the capture is not
// journaled, and the folder full (a warning) once a moment could not be written for it.
struct WatchHealth {
    std::string text;
    bool warning = false;
};
WatchHealth WatchHealthText(const WatchRun& run);

// Asks the watch's settings, one entry at a time; a wrong one is said in a box and nothing is
// changed. True when every one was given and taken.
bool AskWatchSettings(Program& p);
// W: starts the watch with the settings (asked first when there are none), or refuses without
// a connected interface.
void CommandWatch(Program& p);
// "Fichier", "Surveillance…": asks the settings, then starts the watch.
void CommandWatchSettings(Program& p);
// The moments in the watch's folder, newest first; the one chosen is opened as Ouvrir opens a
// file.
void CommandWatchMoments(Program& p);

}  // namespace tavrel
