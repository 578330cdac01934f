// Connected OLA universes as sources of DMX, fed through their queues as libola's thread feeds
// them: frames in the line's terms and timed as they arrived, changes between frames, the loss
// of olad, several universes side by side, and the entries of several olads.
#include "interface/ola/ola_source.h"

#include <gtest/gtest.h>

#include <vector>

#include "interface/interface_table.h"

namespace tavrel {
namespace {

using Bytes = std::vector<std::uint8_t>;

class OlaSourceTest : public ::testing::Test {
  protected:
    OlaSourceTest() {
        // Nothing listens on the discard port: the queues are fed by hand.
        c.ola.clients.push_back(std::make_unique<OlaClient>(OlaAddress{"127.0.0.1", 9}));
        Add(1, "Scène");
    }
    // A universe connected, as ConnectOla leaves it.
    OlaUniverseSource& Add(std::uint32_t universe, const std::string& name) {
        queues.push_back(std::make_shared<OlaFrameQueue>());
        c.ola.lines.push_back(
            std::make_unique<OlaUniverseSource>(*c.ola.clients[0], universe, name, queues.back()));
        return *c.ola.lines.back();
    }
    OlaUniverseSource& Line(std::size_t i) { return *c.ola.lines[i]; }
    void Deliver(const Bytes& channels, std::uint32_t tick = 0, std::uint8_t priority = 100,
                 std::size_t line = 0) {
        queues[line]->Push(Line(line).Universe(), priority, tick, channels.data(), channels.size());
    }
    static Bytes Levels(const DmxFrame& frame) {
        return {frame.levels.begin(), frame.levels.end()};
    }
    static std::vector<std::pair<int, int>> Slots(const SlotChanges& changes) {
        std::vector<std::pair<int, int>> slots;
        for (const SlotChange& change : changes) slots.emplace_back(change.slot, change.level);
        return slots;
    }
    Connection c;
    ManualTickCounter ticks;
    std::vector<std::shared_ptr<OlaFrameQueue>> queues;
};

TEST_F(OlaSourceTest, FramesAreTheLinesStartCodeZeroThenTheChannelsTimedAsTheyArrived) {
    OlaUniverseSource& source = Line(0);
    Deliver({9, 9, 9});  // before the capture: purged by its start
    source.Start(DmxSource::Feed::Frames);
    Deliver({10, 20, 30}, 500, 150);
    Deliver({}, 520);
    ASSERT_EQ(source.Take(), Delivery::Frame);
    EXPECT_EQ(Levels(source.Frame()), (Bytes{0, 10, 20, 30}));
    EXPECT_EQ(source.Frame().status, 0);
    EXPECT_EQ(source.Frame().tick, 500u) << "its arrival, not when it was taken";
    EXPECT_EQ(source.LastPriority(), 150);
    // A frame of no channel is still a frame, the start code alone and untimed.
    ASSERT_EQ(source.Take(), Delivery::Frame);
    EXPECT_EQ(source.Frame().Channels(), 0);
    EXPECT_EQ(source.Frame().tick, 0u);
    EXPECT_EQ(source.Take(), Delivery::Nothing);
    // Looked at again within the batch pace, or sooner once frames pile up.
    EXPECT_EQ(source.Wait().fd, queues[0]->Descriptor());
    EXPECT_EQ(source.Wait().longestMs, kOlaBatchMs);
    const SourceIdentity id = source.Identity();
    EXPECT_EQ(id.kind, SourceIdentity::Kind::OlaUniverse);
    EXPECT_EQ(id.description, "OLA univers 1 · Scène");
    EXPECT_EQ(id.serial, "127.0.0.1:9");
}

TEST_F(OlaSourceTest, ChangesAreComputedBetweenSuccessiveFramesAsAWidgetSendsThem) {
    OlaUniverseSource& source = Line(0);
    source.Start(DmxSource::Feed::Changes);
    Bytes first(120, 0);
    first[0] = 10;    // channel 1
    first[99] = 200;  // channel 100: a window of its own
    Deliver(first, 40);
    Deliver(first, 60);  // nothing changed: nothing delivered
    Bytes shorter{10, 33};
    Deliver(shorter, 80);  // channel 100 keeps its level past the frame's end
    ASSERT_EQ(source.Take(), Delivery::Change);
    EXPECT_EQ(Slots(source.Changes()), (std::vector<std::pair<int, int>>{{1, 10}}));
    EXPECT_EQ(source.Changes().tick, 40u);
    EXPECT_EQ(source.Wait().longestMs, 0) << "a change of the same frame remains";
    ASSERT_EQ(source.Take(), Delivery::Change);
    EXPECT_EQ(Slots(source.Changes()), (std::vector<std::pair<int, int>>{{100, 200}}));
    EXPECT_EQ(source.Changes().tick, 40u) << "the time of the frame it came in";
    ASSERT_EQ(source.Take(), Delivery::Change);
    EXPECT_EQ(Slots(source.Changes()), (std::vector<std::pair<int, int>>{{2, 33}}));
    EXPECT_EQ(source.Changes().tick, 80u);
    EXPECT_EQ(source.Take(), Delivery::Nothing);
    EXPECT_EQ(source.Wait().longestMs, kOlaChangesBatchMs) << "levels drawn as they change";

    // A new capture measures from all zero again.
    source.Start(DmxSource::Feed::Changes);
    Deliver(shorter);
    ASSERT_EQ(source.Take(), Delivery::Change);
    EXPECT_EQ(Slots(source.Changes()), (std::vector<std::pair<int, int>>{{1, 10}, {2, 33}}));
}

TEST_F(OlaSourceTest, OladGoneIsSaidOnceAfterTheFramesItDelivered) {
    OlaUniverseSource& source = Line(0);
    source.Start(DmxSource::Feed::Frames);
    Deliver({1});
    queues[0]->MarkLost();
    EXPECT_EQ(source.Take(), Delivery::Frame);
    EXPECT_EQ(source.Take(), Delivery::Gone);
    EXPECT_EQ(source.Take(), Delivery::Nothing);
    EXPECT_EQ(source.Wait().fd, -1);
    // Gone between the connection and the capture's start: the start hears it at once.
    source.Start(DmxSource::Feed::Frames);
    EXPECT_EQ(source.Take(), Delivery::Gone);
}

// Each universe its own queue: none takes another's frames, and one gone leaves the others.
TEST_F(OlaSourceTest, UniversesConnectedTogetherKeepTheirOwnFramesAndHealth) {
    Add(2, "Salle");
    for (std::size_t i = 0; i < 2; ++i) Line(i).Start(DmxSource::Feed::Frames);
    Deliver({1}, 10, 100, 0);
    Deliver({2}, 11, 120, 1);
    Deliver({3}, 12, 120, 1);
    queues[0]->MarkLost();
    ASSERT_EQ(Line(1).Take(), Delivery::Frame);
    EXPECT_EQ(Levels(Line(1).Frame()), (Bytes{0, 2}));
    EXPECT_EQ(Line(1).LastPriority(), 120);
    ASSERT_EQ(Line(0).Take(), Delivery::Frame);
    EXPECT_EQ(Levels(Line(0).Frame()), (Bytes{0, 1}));
    EXPECT_EQ(Line(0).Take(), Delivery::Gone);
    ASSERT_EQ(Line(1).Take(), Delivery::Frame);
    EXPECT_EQ(Line(1).Frame().tick, 12u);
    EXPECT_EQ(Line(1).Take(), Delivery::Nothing);
    EXPECT_EQ(Line(1).Identity().description, "OLA univers 2 · Salle");

    // The selection's source reads the universe the selection is on.
    c.ola.connectedUniverse = 2;
    c.ola.active = true;
    OlaSource selected(c, ticks);
    Deliver({7}, 30, 90, 1);
    ASSERT_EQ(selected.Take(), Delivery::Frame);
    EXPECT_EQ(Levels(selected.Frame()), (Bytes{0, 7}));
    EXPECT_EQ(selected.LastPriority(), 90);
    EXPECT_EQ(selected.Identity().universe, 2u);
}

TEST_F(OlaSourceTest, EntriesNameTheirOladOnlyWhenThereAreSeveral) {
    const OlaUniverseInfo universe{1, "Scène", true, 1};
    c.ola.setting = OlaAddressesFrom("10.0.0.1:9010,10.0.0.2");
    c.ola.clients.clear();
    c.ola.lines.clear();
    c.ola.clients.push_back(std::make_unique<OlaClient>(c.ola.setting.addresses[0]));
    EXPECT_EQ(OlaEntryText(c.ola, {1, "Scène", true, 0}), "OLA · univers 1 · Scène");
    c.ola.clients.push_back(std::make_unique<OlaClient>(c.ola.setting.addresses[1]));
    EXPECT_EQ(OlaEntryText(c.ola, universe), "OLA 10.0.0.2:9010 · univers 1 · Scène");
    EXPECT_EQ(OlaAddressText(c.ola, universe), "10.0.0.2:9010");

    // An address added from the window: listed from then on, each once.
    EXPECT_TRUE(AddOlaAddress(c, "10.0.0.3:9011"));
    EXPECT_FALSE(AddOlaAddress(c, "10.0.0.2:9010"));
    EXPECT_FALSE(AddOlaAddress(c, "olad.local"));
    ASSERT_EQ(c.ola.setting.addresses.size(), 3u);
    EXPECT_EQ(c.ola.setting.addresses[2].Text(), "10.0.0.3:9011");
}

}  // namespace
}  // namespace tavrel
