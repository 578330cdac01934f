// A watch's moments saved on their own thread: each written as the writer writes it from the
// capture's log, named by its first fire's time as the capture gives it (the copy is re-timed,
// the name is not); what was handed over is written before the saver goes.
#include "capture/moment_saver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "recording/log_file.h"
#include "tests/recording/temp_folder.h"

namespace tavrel {
namespace {

class MomentSaverTest : public ::testing::Test {
  protected:
    FrameLog log;
    EventLog events;
    RecordingInfo info;
    test::TempFolder folder;
    const WatchSpans spans{30'000, 30'000};

    void SetUp() override {
        setenv("TZ", "UTC0", 1);
        tzset();
        info.mode = RecordingMode::Raw;
        info.startUtcMs = 1'799'008'987'000;  // 2027-01-03 20:43:07 UTC
        for (std::int32_t t = 0; t <= 200'000; t += 25) log.AppendSnapshot()->timeMs = t;
        events.Add({100'000, LineEventKind::SignalLost});
    }
    void TearDown() override {
        unsetenv("TZ");
        tzset();
    }

    // The first and last record times of a file, and its events' times.
    struct Opened {
        std::int32_t first = -1, last = -1;
        std::vector<std::int32_t> events;
    };
    Opened Open(const std::string& name) {
        FrameLog read;
        RecordingInfo readInfo;
        OpenedFile file;
        Opened o;
        if (!OpenIntoLog(folder.File(name), read, readInfo, &file).ok() || read.Size() == 0)
            return o;
        o.first = read.At(0).timeMs;
        o.last = read.At(read.Size() - 1).timeMs;
        for (const LineEvent& e : file.events.Events()) o.events.push_back(e.timeMs);
        return o;
    }
};

TEST_F(MomentSaverTest, MomentsAreWrittenAsTheWriterWritesThem) {
    MomentSaver saver(MomentFolder(folder.path(), 0), spans, "9.9");
    ASSERT_TRUE(saver.Save({100'000, 110'000, 2, "perte-signal"}, log, &events, info));
    ASSERT_TRUE(saver.Save({10'000, 10'000, 1, "canal1-sup200"}, log, &events, info));
    saver.Finish();
    EXPECT_EQ(saver.Written(), 2u);
    EXPECT_EQ(saver.Failed(), 0u);
    const std::vector<std::string> written = saver.TakeWritten();
    EXPECT_EQ(written,
              (std::vector<std::string>{folder.File("2027-01-03_20-44-47_perte-signal.tavrel"),
                                        folder.File("2027-01-03_20-43-17_canal1-sup200.tavrel")}));
    EXPECT_TRUE(saver.TakeWritten().empty()) << "taken once";
    const Opened lost = Open("2027-01-03_20-44-47_perte-signal.tavrel");
    EXPECT_EQ(lost.first, 0);
    EXPECT_EQ(lost.last, 70'000);
    EXPECT_EQ(lost.events, (std::vector<std::int32_t>{30'000}));
    // A span begun before the capture begins with it.
    const Opened early = Open("2027-01-03_20-43-17_canal1-sup200.tavrel");
    EXPECT_EQ(early.first, 0);
    EXPECT_EQ(early.last, 40'000);
    EXPECT_TRUE(early.events.empty());
}

TEST_F(MomentSaverTest, WhatWasHandedOverIsWrittenBeforeTheSaverGoes) {
    {
        MomentSaver saver(MomentFolder(folder.path(), 0), spans, "9.9");
        for (int i = 0; i < 5; ++i)
            ASSERT_TRUE(saver.Save({40'000 + i * 20'000, 40'000 + i * 20'000, 1, "moment"}, log,
                                   nullptr, info));
    }
    EXPECT_EQ(folder.Entries().size(), 5u);
}

TEST_F(MomentSaverTest, ASpanHoldingNoRecordIsAFailureAndLeavesNoFile) {
    MomentSaver saver(MomentFolder(folder.path(), 0), spans, "9.9");
    ASSERT_TRUE(saver.Save({500'000, 500'000, 1, "perte-signal"}, log, &events, info));
    ASSERT_TRUE(saver.Save({100'000, 100'000, 1, "perte-signal"}, log, &events, info));
    saver.Finish();
    EXPECT_EQ(saver.Written(), 1u);
    EXPECT_EQ(saver.Failed(), 1u);
    EXPECT_EQ(folder.Entries().size(), 1u);
}

}  // namespace
}  // namespace tavrel
