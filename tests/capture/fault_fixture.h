// Faults of the widget and of the line, for any of the three capture modes: the program
// connected to a quiet simulated widget, bytes and faults handed in in steps (each once the mode
// has taken all it could), and what each mode must show for the messages it took.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/capture/capture_fixture.h"
#include "tests/fuzz/stream_model.h"

namespace tavrel::test {

struct ModeCase {
    const char* name;
    void (*command)(Program&);
    int stopKey;
    std::uint8_t label;    // of the messages the mode takes
    const char* modeText;  // ModeLabel while it runs
};

inline void PrintTo(const ModeCase& c, std::ostream* os) {
    *os << c.name;
}

inline const ModeCase kModes[] = {
    {"S", CommandRawRecording, kCmdRawRecording, 5, "Enregistrement Brut"},
    {"R", CommandListen, kCmdListen, 9, "Ecoute"},
    {"E", CommandListenAndRecord, kCmdListenRecord, 9, "Enregistrement"},
};

// The payload of a framed message, for the stream model.
inline model::Message AsMessage(const Bytes& framed) {
    return {0, framed.size(), framed.data() + 4, static_cast<std::int32_t>(framed.size() - 5)};
}

// A level that is never 0x7E, so that no start delimiter can be found inside a message.
inline std::uint8_t Level(int n) {
    const auto v = static_cast<std::uint8_t>(n * 37 + 11);
    return v == 0x7E ? 0x7F : v;
}

class FaultTest : public CaptureTest {
  protected:
    using Step = std::function<void()>;

    // Message n of the mode's label: a frame of 24 channels, or 4 changes in block n % 60. No
    // byte of it is 0x7E.
    static Bytes Good(const ModeCase& mode, int n) {
        if (mode.label == 5) {
            Bytes slots(25);
            for (int i = 1; i < 25; ++i) slots[static_cast<std::size_t>(i)] = Level(n * 25 + i);
            return DmxPacket(slots);
        }
        return Change(static_cast<std::uint8_t>(n % 60), {0x81, 0x10, 0, 0, 0x01},
                      {Level(n), Level(n + 1), Level(n + 2), Level(n + 3)});
    }

    // Runs the mode: each step once neither the widget's queue nor the bytes the receive keeps
    // have changed over a turn (the first at once), then the mode's stop key, which must be what
    // ends it.
    void RunMode(const ModeCase& mode, std::vector<Step> steps) {
        std::size_t next = 0;
        const auto waiting = [&] {
            return std::pair{sim.QueueLength(kSerial0), P().receiveState.Kept()};
        };
        std::pair<std::int64_t, std::size_t> last{-2, 0};
        bool stopPressed = false;
        gui.onPoll = [&](FakeGui& g) {
            const auto now = waiting();
            const bool drained = last.first == -2 || now == last;
            last = now;
            if (!drained || !g.events.empty() || stopPressed) return;
            if (next < steps.size()) {
                steps[next++]();
                last = waiting();
                return;
            }
            g.events.push_back(CommandEvent(mode.stopKey));
            stopPressed = true;
        };
        mode.command(P());
        gui.onPoll = nullptr;
        EXPECT_TRUE(stopPressed && gui.events.empty()) << "the mode did not run on to its stop key";
    }

    // The mode ran, stopped, and took exactly `taken` of what arrived, in order.
    void ExpectTaken(const ModeCase& mode, const std::vector<Bytes>& taken) {
        EXPECT_EQ(gui.textHistory[kModeLabel], (std::vector<std::string>{mode.modeText, ""}));
        EXPECT_TRUE(gui.messages.empty()) << "a fault of the widget is not reported";
        const std::size_t n = taken.size();
        if (mode.label == 5) {
            ASSERT_EQ(static_cast<std::size_t>(Records()), n);
            for (std::size_t i = 0; i < n; ++i)
                EXPECT_EQ(Record(i).levels, model::RawRecord(AsMessage(taken[i])))
                    << "record " << i;
            if (n > 0) {
                EXPECT_EQ(Text(kFrameCountLabel), std::to_string(n) + " trames");
            }
            return;
        }
        model::Levels universe{};
        for (const Bytes& m : taken) universe = model::ApplyChange(universe, AsMessage(m));
        const bool record = mode.command == CommandListenAndRecord;
        if (record) {
            ASSERT_EQ(static_cast<std::size_t>(Records()), n + 1);
            model::Levels expected{};
            EXPECT_EQ(Record(0).levels, expected);
            for (std::size_t i = 0; i < n; ++i) {
                expected = model::ApplyChange(expected, AsMessage(taken[i]));
                EXPECT_EQ(Record(i + 1).levels, expected) << "record " << i + 1;
            }
        } else {
            EXPECT_EQ(Records(), 0) << "R does not record";
        }
        const std::size_t count = record ? n + 1 : n;
        EXPECT_EQ(Text(kFrameCountLabel), count > 0 ? std::to_string(count) + " trames" : "");
        for (int channel = 1; channel <= kBankCells; ++channel)
            EXPECT_EQ(Bar(channel), universe[static_cast<std::size_t>(channel)])
                << "channel " << channel;
    }
};

}  // namespace tavrel::test
