// The walk keeps, per channel, the changes of either line still waiting for their counterpart
// (at most a window's worth), and per line the frames waiting for theirs; a lag histogram of one
// bucket a millisecond gives the median exactly without keeping every lag.
#include "display/line_compare.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

namespace tavrel {

namespace {

constexpr std::int32_t kWindow = kCompareWindowMs;

// The slots of a record that hold levels really on the line, start code included.
std::size_t CarriedSlots(const FrameSnapshot& s) {
    if (s.slotCount == 0) return kSlots;
    if (!CarriesLevel(s, 0)) return 0;
    return std::min<std::size_t>(s.slotCount, kSlots);
}

// What makes two frames the same frame: status, slot count and the slots it holds.
std::uint64_t FrameKey(const FrameSnapshot& s) {
    const std::size_t slots =
        s.slotCount == 0 ? kSlots : std::min<std::size_t>(s.slotCount, kSlots);
    std::uint64_t h = 0xcbf29ce484222325ULL ^ (std::uint64_t{s.status} << 16 | s.slotCount);
    std::size_t i = 0;
    for (; i + 8 <= slots; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, s.levels.data() + i, sizeof word);
        h = (h ^ word) * 0x100000001b3ULL;
        h ^= h >> 29;
    }
    for (; i < slots; ++i) h = (h ^ s.levels[i]) * 0x100000001b3ULL;
    return h ^ (h >> 32);
}

struct WaitingChange {
    std::int32_t timeMs;
    std::uint8_t level;
    std::uint8_t line;
    bool explained;  // the other line carried the level near it
    bool first;      // the line's first level of the channel
    std::uint8_t gap;
    std::int32_t lastEqualMs;  // when the two lines last agreed on the channel before it
};

struct WaitingFrame {
    std::int32_t timeMs;
    std::uint64_t key;
    int line;
};

class Comparer {
  public:
    Comparer(const FrameLog& first, const FrameLog& second) : logs_{&first, &second} {
        for (int l = 0; l < 2; ++l) {
            const FrameLog& log = *logs_[l];
            if (log.Size() == 0) continue;
            firstMs_[l] = log.At(0).timeMs;
            lastMs_[l] = log.At(log.Size() - 1).timeMs;
        }
        lags_.assign(2 * kWindow + 1, 0);
        lastEqualMs_.fill(INT32_MIN);
    }

    LineComparison Run() {
        std::size_t next[2] = {0, 0};
        while (next[0] < logs_[0]->Size() || next[1] < logs_[1]->Size()) {
            int line = next[0] < logs_[0]->Size() ? 0 : 1;
            if (line == 0 && next[1] < logs_[1]->Size() &&
                logs_[1]->At(next[1]).timeMs < logs_[0]->At(next[0]).timeMs)
                line = 1;
            Record(line, logs_[line]->At(next[line]++));
        }
        for (std::size_t c = 1; c < kSlots; ++c) Expire(c, INT32_MAX);
        ExpireFrames(INT32_MAX);
        Finish();
        return std::move(result_);
    }

  private:
    // Whether the other line recorded all around `timeMs`, so that a counterpart it lacks
    // is really missing rather than before its start or past its end.
    bool Decided(int line, std::int32_t timeMs) const {
        const int other = 1 - line;
        return logs_[other]->Size() > 0 && firstMs_[other] <= timeMs &&
               std::int64_t{lastMs_[other]} >= std::int64_t{timeMs} + kWindow;
    }

    void Record(int line, const FrameSnapshot& s) {
        MatchFrame(line, s.timeMs, FrameKey(s));
        const std::size_t slots = CarriedSlots(s);
        std::array<std::uint8_t, kSlots>& level = level_[line];
        std::size_t& known = known_[line];
        if (slots <= known && slots > 1 &&
            std::memcmp(level.data() + 1, s.levels.data() + 1, slots - 1) == 0)
            return;
        for (std::size_t c = known; c < slots; ++c) level[c] = s.levels[c];  // no change
        const std::size_t before = known;
        known = std::max(known, slots);
        // A first level is no change, but a level the other line never has is a difference.
        for (std::size_t c = before; c < slots; ++c) {
            NoteAgreement(c, s.timeMs);
            Change(line, c, s.timeMs, level[c], true);
        }
        const std::size_t end = std::min(before, slots);
        for (std::size_t c = 1; c < end; ++c) {
            // Eight channels at a time past those that held their level.
            if (c + 8 <= end && std::memcmp(level.data() + c, s.levels.data() + c, 8) == 0) {
                c += 7;
                continue;
            }
            const std::uint8_t v = s.levels[c];
            if (level[c] == v) continue;
            left_[line][c] = {s.timeMs, level[c]};
            level[c] = v;
            ++result_.changes[line];
            NoteAgreement(c, s.timeMs);
            Change(line, c, s.timeMs, v, false);
        }
    }

    bool Known(int line, std::size_t c) const { return c < known_[line]; }

    void NoteAgreement(std::size_t c, std::int32_t timeMs) {
        if (Known(0, c) && Known(1, c) && level_[0][c] == level_[1][c]) lastEqualMs_[c] = timeMs;
    }

    void Change(int line, std::size_t c, std::int32_t timeMs, std::uint8_t v, bool first) {
        Expire(c, timeMs);
        std::vector<WaitingChange>& waiting = waiting_[c];
        const int other = 1 - line;
        for (std::size_t k = 0; k < waiting.size(); ++k) {
            if (waiting[k].line != other || waiting[k].level != v) continue;
            const std::int64_t lag = line == 1 ? std::int64_t{timeMs} - waiting[k].timeMs
                                               : std::int64_t{waiting[k].timeMs} - timeMs;
            if (lag < -kWindow || lag > kWindow) continue;  // times that went back
            if (!first && !waiting[k].first) {              // where a line starts is no lag
                const std::int64_t bucket = lag + kWindow;
                ++lags_[static_cast<std::size_t>(bucket)];
                ++result_.matched;
            }
            // The other line's changes before it were levels this one passed over.
            std::size_t kept = 0;
            for (std::size_t i = 0; i < waiting.size(); ++i)
                if (i > k || waiting[i].line != other) waiting[kept++] = waiting[i];
            waiting.resize(kept);
            return;
        }
        const bool carried = Known(other, c);
        const std::uint8_t otherLevel = carried ? level_[other][c] : v;
        const bool explained =
            !carried || otherLevel == v ||
            (left_[other][c].level == v && left_[other][c].timeMs >= timeMs - kWindow &&
             left_[other][c].timeMs != INT32_MIN);
        waiting.push_back(
            {timeMs, v, static_cast<std::uint8_t>(line), explained, first,
             static_cast<std::uint8_t>(otherLevel > v ? otherLevel - v : v - otherLevel),
             lastEqualMs_[c]});
    }

    // Changes older than the window before `nowMs` found no counterpart.
    void Expire(std::size_t c, std::int32_t nowMs) {
        std::vector<WaitingChange>& waiting = waiting_[c];
        std::size_t gone = 0;
        while (gone < waiting.size() && std::int64_t{waiting[gone].timeMs} + kWindow < nowMs) {
            const WaitingChange& w = waiting[gone++];
            if (!w.explained && Decided(w.line, w.timeMs)) Differ(c, w);
        }
        waiting.erase(waiting.begin(), waiting.begin() + static_cast<std::ptrdiff_t>(gone));
    }

    // A level the other line never carried near it: a spell of difference, or more of the one
    // open when the lines have not agreed since it began.
    void Differ(std::size_t c, const WaitingChange& w) {
        Spell& spell = spells_[c];
        if (spell.times > 0 && w.lastEqualMs < spell.startMs) {
            spell.most = std::max<int>(spell.most, w.gap);
            return;
        }
        if (spell.times == 0) spell.firstMs = w.timeMs;
        ++spell.times;
        spell.startMs = w.timeMs;
        spell.most = std::max<int>(spell.most, w.gap);
    }

    // Of the other line's waiting frames with the same content, the one whose lag is nearest
    // the last match's: a line of repeated frames then loses the frame really missing, which
    // the window's end counts.
    void MatchFrame(int line, std::int32_t timeMs, std::uint64_t key) {
        ExpireFrames(timeMs);
        std::size_t best = frames_.size();
        std::int64_t bestLag = 0;
        for (std::size_t k = 0; k < frames_.size(); ++k) {
            if (frames_[k].line == line || frames_[k].key != key) continue;
            const std::int64_t lag = line == 1 ? std::int64_t{timeMs} - frames_[k].timeMs
                                               : std::int64_t{frames_[k].timeMs} - timeMs;
            if (best == frames_.size() ||
                std::abs(lag - frameLagMs_) < std::abs(bestLag - frameLagMs_)) {
                best = k;
                bestLag = lag;
            }
        }
        if (best == frames_.size()) {
            frames_.push_back({timeMs, key, line});
            return;
        }
        frameLagMs_ = bestLag;
        frames_.erase(frames_.begin() + static_cast<std::ptrdiff_t>(best));
    }

    void ExpireFrames(std::int32_t nowMs) {
        std::size_t gone = 0;
        while (gone < frames_.size() && std::int64_t{frames_[gone].timeMs} + kWindow < nowMs)
            Unmatched(frames_[gone++]);
        frames_.erase(frames_.begin(), frames_.begin() + static_cast<std::ptrdiff_t>(gone));
    }

    void Unmatched(const WaitingFrame& f) {
        if (!Decided(f.line, f.timeMs)) return;
        ++result_.unmatched[f.line];
        if (result_.frames.size() < kCompareListedFrames)
            result_.frames.push_back({f.line, f.timeMs});
    }

    void Finish() {
        for (std::size_t c = 1; c < kSlots; ++c) {
            const Spell& s = spells_[c];
            if (s.times > 0)
                result_.channels.push_back({static_cast<int>(c), s.times, s.most, s.firstMs});
        }
        std::sort(
            result_.frames.begin(), result_.frames.end(),
            [](const UnmatchedFrame& a, const UnmatchedFrame& b) { return a.timeMs < b.timeMs; });
        if (result_.matched == 0) return;
        std::uint64_t seen = 0;
        const std::uint64_t middle = (result_.matched - 1) / 2;
        int low = -1, high = -1;
        for (std::size_t i = 0; i < lags_.size(); ++i) {
            if (lags_[i] == 0) continue;
            if (low < 0) low = static_cast<int>(i);
            high = static_cast<int>(i);
            if (seen <= middle && middle < seen + lags_[i])
                result_.medianLagMs = static_cast<std::int32_t>(i) - kWindow;
            seen += lags_[i];
        }
        result_.maxLagMs = (result_.medianLagMs >= 0 ? high : low) - kWindow;
    }

    struct Spell {
        std::uint64_t times = 0;
        int most = 0;
        std::int32_t firstMs = 0;
        std::int32_t startMs = 0;  // of the spell counted last
    };
    struct Left {
        std::int32_t timeMs = INT32_MIN;
        std::uint8_t level = 0;  // the level the line left then
    };

    const FrameLog* logs_[2];
    std::int32_t firstMs_[2] = {0, 0};
    std::int32_t lastMs_[2] = {0, 0};
    std::array<std::uint8_t, kSlots> level_[2]{};
    std::size_t known_[2] = {1, 1};  // slots 1 to known - 1 have a level
    std::array<std::array<Left, kSlots>, 2> left_{};
    std::array<std::int32_t, kSlots> lastEqualMs_{};
    std::array<std::vector<WaitingChange>, kSlots> waiting_;
    std::array<Spell, kSlots> spells_{};
    std::vector<WaitingFrame> frames_;
    std::int64_t frameLagMs_ = 0;
    std::vector<std::uint64_t> lags_;
    LineComparison result_;
};

std::string Plural(std::uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n > 1 ? many : one);
}

}  // namespace

LineComparison CompareLines(const FrameLog& first, const FrameLog& second) {
    return Comparer(first, second).Run();
}

std::string ComparisonSummary(const LineComparison& c, std::size_t firstLine,
                              std::size_t secondLine) {
    const std::string a = std::to_string(firstLine + 1), b = std::to_string(secondLine + 1);
    std::string text;
    if (c.matched == 0) {
        text = "Lignes " + a + " et " + b + " : aucun changement commun";
    } else if (c.medianLagMs >= 0) {
        text = "Ligne " + b + " suit la ligne " + a + " de " + std::to_string(c.medianLagMs) +
               " ms (max " + std::to_string(c.maxLagMs) + ")";
    } else {
        text = "Ligne " + b + " précède la ligne " + a + " de " + std::to_string(-c.medianLagMs) +
               " ms (max " + std::to_string(-c.maxLagMs) + ")";
    }
    text += " · ";
    if (c.channels.empty()) {
        text += "aucun canal ne diffère";
    } else {
        const ChannelDifference& most =
            *std::max_element(c.channels.begin(), c.channels.end(),
                              [](const ChannelDifference& x, const ChannelDifference& y) {
                                  return x.times < y.times;
                              });
        const std::string often = "canal " + std::to_string(most.channel);
        if (c.channels.size() == 1) {
            text += often + " diffère " + std::to_string(most.times) + " fois";
        } else {
            text += std::to_string(c.channels.size()) + " canaux diffèrent, le " + often +
                    " le plus souvent (" + std::to_string(most.times) + " fois)";
        }
    }
    const std::uint64_t ua = c.unmatched[0], ub = c.unmatched[1];
    if (ua > 0 && ub > 0) {
        text += " · " + Plural(ua, "trame", "trames") + " de la ligne " + a + " et " +
                std::to_string(ub) + " de la ligne " + b + " sans pendant";
    } else if (ua > 0 || ub > 0) {
        text += " · " + Plural(ua + ub, "trame", "trames") + " de la ligne " + (ua > 0 ? a : b) +
                " sans pendant";
    }
    return text;
}

}  // namespace tavrel
