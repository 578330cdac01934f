// What a capture shows besides its mode's own labels: the health line and, while its tab is
// shown, the universe overview, both refreshed four times a second at most, on one tick so that
// an idle capture wakes once for both; on a quiet line the health line only once a second, as
// its text changes. Their times come from the program's refresh clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "capture/capture.h"

namespace tavrel {

struct Program;

inline constexpr std::uint32_t kRefreshEveryMs = 250;
// No frame for longer than this in S: the line is said to be silent.
inline constexpr std::uint32_t kSilentAfterMs = 1000;
// R and E: the last change's age is given in whole seconds from this age on.
inline constexpr std::uint32_t kWholeSecondsAfterMs = 10000;
inline constexpr Rgb kWarningBackground{255, 190, 0};
inline constexpr Rgb kWarningText{0, 0, 0};

// A text of the health line and whether it is a warning (its colours).
struct HealthLine {
    std::string text;
    bool warning = false;
};
// The health line between captures, what the user must know first: why the last Connection
// failed or that the widget went (a warning), else the connected source or that there is none;
// then that the last recording's journal is incomplete (a warning).
HealthLine IdleHealthLine(const Program& p);
void ShowIdleHealth(Program& p);

class CaptureWatch {
  public:
    enum class Line { Frames, Changes };  // S; R and E
    // A new capture: a new count, an empty overview, the first health text at once.
    CaptureWatch(Program& p, Line line);
    // S: each label-5 message taken, recorded or not.
    void Frame(const DmxFrame& frame);
    // R and E: each change message taken.
    void Changes(const SlotChanges& changes);
    // A delivery of a line after the first taken: in S a line of several that stays silent is
    // named.
    void LineHeard(std::size_t line);
    // The widget or universe of line `line` (from 0) went away. With one line the health line
    // says only that from now on; with several it names the line and follows the others.
    void Gone(std::size_t line, const SourceIdentity& source);
    // Once a turn: refreshes what is due. Returns the longest the loop may sleep.
    int Refresh();
    // After the loop: the overview shows the last levels without marks, the health line the
    // connection again.
    void Stop();

  private:
    void ShowHealth(std::uint32_t now);
    // The health line during the capture, every part in its place: the line's own figures, the
    // frames OLA's queue dropped before them, the stopped journal after them.
    HealthLine CaptureHealthLine(std::uint32_t now);
    // How the line is doing: frames or changes, silence, waiting.
    HealthLine LineFigures(std::uint32_t now);
    std::uint32_t UntilHealthChanges(std::uint32_t now) const;
    void Heard();
    bool UniverseShown();
    // S with several lines: the first line after line 1 silent for more than a second, named.
    std::string SilentLineText(std::uint32_t now) const;

    Program& p_;
    Line line_;
    bool on_;  // the program's watchCaptures
    bool gone_ = false;
    std::size_t lines_ = 1;                   // the capture's
    bool firstLineGone_ = false;              // of several
    std::string lineTrouble_;                 // the last line of several that went, named
    std::vector<std::uint32_t> lineHeardAt_;  // each line's last delivery, of several
    std::vector<bool> lineGone_;
    LineActivity activity_;  // every message: the rate, the silence
    // S: the packets by start code, each counted apart so that a steady mix reads steadily.
    LineActivity dmx_, rdm_, other_;
    std::int32_t channels_ = 0;  // of the last DMX frame
    int otherCode_ = -1;         // of the last packet of another code
    bool otherCodesMixed_ = false;
    std::uint32_t otherCodeChangedAt_ = 0;
    std::uint32_t refreshedAt_ = 0;
    std::uint32_t refreshEveryMs_ = kRefreshEveryMs;  // until the next refresh
};

}  // namespace tavrel
