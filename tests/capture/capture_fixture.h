// A program connected to a quiet simulated widget, with a scripted turn-by-turn feed: each poll
// of a capture loop can inject widget bytes and hand out one GUI event.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "app/capture_commands.h"
#include "app/commands.h"
#include "app/interface_commands.h"
#include "app/program.h"
#include "interface/interface_table.h"
#include "platform/vocabulary.h"
#include "tests/support/fake_gui.h"
#include "tests/support/sim.h"
#include "tests/support/widget_bytes.h"

namespace tavrel::test {

// The fake Gui, also keeping the arguments of every wait.
struct WaitRecordingGui : FakeGui {
    // The first descriptor waited on (-1: none) and the time-out; every descriptor of each wait.
    std::vector<std::pair<int, int>> waitArgs;
    std::vector<std::vector<int>> waitSets;
    void WaitForActivity(std::span<const int> fds, int timeoutMs) override {
        FakeGui::WaitForActivity(fds, timeoutMs);
        waitArgs.emplace_back(fds.empty() ? -1 : fds[0], timeoutMs);
        waitSets.emplace_back(fds.begin(), fds.end());
    }
};

// A label-5 frame: status byte 0, then `slots` (start code first).
inline Bytes DmxPacket(const Bytes& slots) {
    Bytes payload = {0x00};
    payload.insert(payload.end(), slots.begin(), slots.end());
    return Framed(5, payload);
}

// A label-9 message: block number, 5 mask bytes, values.
inline Bytes Change(std::uint8_t block, std::array<std::uint8_t, 5> mask, const Bytes& values) {
    Bytes payload(6 + values.size());
    payload[0] = block;
    std::copy(mask.begin(), mask.end(), payload.begin() + 1);
    std::copy(values.begin(), values.end(), payload.begin() + 6);
    return Framed(9, payload);
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& b : parts) all.insert(all.end(), b.begin(), b.end());
    return all;
}

// One poll of the capture loop: bytes that arrive just before it, and the event it finds.
struct Turn {
    Bytes arrives;
    Event event;
};

inline Turn Cmd(int command) {
    return {{}, CommandEvent(command)};
}
inline Turn Arrive(Bytes bytes) {
    return {std::move(bytes), {}};
}
inline Turn Idle() {
    return {};
}

class CaptureTest : public ::testing::Test {
  protected:
    WaitRecordingGui gui;
    ManualTickCounter ticks;
    std::unique_ptr<Program> program;
    SimControl& sim = Sim();
    std::map<long, Bytes> arrivals;  // by poll number, from 1

    void SetUp() override {
        sim.Quiet();
        program = std::make_unique<Program>(gui, ticks);
        program->driver.path = kSimPath;
        program->receiveBuffer.assign(kReceiveBufferSize, 0);
        ASSERT_EQ(LoadDriver(program->driver), 1);
        ListInterfaces(P());
        CommandSelectInterface(P(), 0);
        CommandConnect(P());
        ASSERT_EQ(SelectedInterfaceConnected(P()), 1);
        gui.pollLimit = 200'000;  // a loop that does not stop fails instead of hanging
        gui.onPoll = [this](FakeGui& g) {
            auto it = arrivals.find(g.polls);
            if (it != arrivals.end()) Inject(it->second);
        };
        sim.ClearHostRecord(kSerial0);
    }
    void TearDown() override { UnloadDriver(program->driver); }

    Program& P() { return *program; }
    void Inject(const Bytes& b) { sim.Inject(kSerial0, b.data(), static_cast<uint32_t>(b.size())); }

    // Scripts the polls that follow (numbered on from the polls made so far).
    void Play(std::initializer_list<Turn> turns) {
        long poll = gui.polls + static_cast<long>(gui.events.size());
        for (const Turn& t : turns) {
            ++poll;
            if (!t.arrives.empty()) arrivals[poll] = t.arrives;
            gui.events.push_back(t.event);
        }
    }

    const FrameSnapshot& Record(std::size_t i) { return P().FrameLog.At(i); }
    std::int32_t Records() { return P().FrameLog.SnapshotCount(); }
    std::string Text(int id) { return gui.Text(id); }
    std::string LevelText(int channel) {
        return Text(kLevelLabelBase + channel - P().viewFirstChannel);
    }
    int Bar(int channel) { return gui.BarValue(kLevelBarBase + channel - P().viewFirstChannel); }
    // Every message the program sent to the widget, as label and payload.
    std::vector<std::pair<int, Bytes>> HostMessages() {
        std::vector<std::pair<int, Bytes>> out;
        for (uint32_t i = 0; i < sim.HostMessageCount(kSerial0); ++i) {
            std::uint8_t label = 0;
            Bytes payload(64);
            int32_t n = sim.HostMessage(kSerial0, i, &label, payload.data(), 64);
            payload.resize(static_cast<std::size_t>(n));
            out.emplace_back(label, payload);
        }
        return out;
    }
};

}  // namespace tavrel::test
