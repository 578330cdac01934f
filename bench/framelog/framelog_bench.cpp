// Figures of the frame log kept packed, side by side with the same log kept plain in the same
// run: memory per hour of S and E on the simulated light show, the worst case of random levels,
// S as fast as read, plain appends, command A on an eight-hour recording, and the append cost
// from the first million records to the last. Prints a table; not a test.
//
// framelog_bench [--hours H] [--graph-hours G] [--rate-seconds S] [--millions M] [--json FILE]
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/framelog/framelog_runs.h"

namespace tavrel::bench {
namespace {

// Runs each comparison twice, on a packed log and on a plain one, and puts both values in one
// Figure; the cost per million appends is taken on a packed log alone. The functions above Print
// each do their own recording or appending and share no state. main calls them one after another,
// gathers the figures, and prints the table only when the last is done, followed by the JSON file
// if one was named. Goals are text for the reader: no value is checked against them, and a miss
// leaves the exit code at 0.
constexpr double kMB = 1e6;
// 158,400 frames.
constexpr std::uint64_t kFramesPerHour = 3600 * 44;

// The functions below fill the first fields by position (name, packed, plain, hasPlain), so a
// field put between them would shift those values. With hasPlain false, the table shows a dash and
// the JSON leaves the plain entry out.
struct Figure {
    std::string name;
    double packed = 0, plain = 0;
    bool hasPlain = true;
    std::string unit, goal, detail;
};

struct Options {
    double hours = 1;
    double graphHours = 8;
    double rateSeconds = 2;
    int millions = 10;
    std::string json;
};

// Bytes held per hour once recording: the growth over the second half of 2 * hours.
double PerHour(const Session::Capture& c, double hours) {
    // Taking the difference cancels what the log held from the start. With hours = 1, 5 MB held at
    // the half and 7.5 MB at the end give 2.5 MB/h.
    return static_cast<double>(c.heldAtEnd - c.heldAtHalf) / hours / kMB;
}

Figure MemoryPerHour(Mode mode, const Options& o) {
    // With the default of 1 hour the packed log gets 316,800 frames and is sampled at 158,400. The
    // plain one gets 158,400 and is sampled at 79,200, which is why its growth is divided by half
    // the hours.
    const auto frames = static_cast<std::uint64_t>(2 * o.hours * kFramesPerHour);
    Session packed(true), plain(false);
    const Session::Capture a = packed.LightShow(mode, frames);
    // The plain log grows by the same bytes every hour: half the span tells it.
    const Session::Capture b = plain.LightShow(mode, frames / 2);
    Figure f{mode == Mode::Raw ? "memory per hour, S on the light show at 44 frames/s"
                               : "memory per hour, E on the light show",
             PerHour(a, o.hours), PerHour(b, o.hours / 2)};
    f.unit = "MB/h";
    f.goal = mode == Mode::Raw ? "<= 3" : "<= 5";
    char detail[200];
    // The two held sizes belong to the same moment of the show: the packed log's half and the
    // plain log's end both lie o.hours in. The record rate is spread over the packed log's full 2
    // * hours.
    std::snprintf(detail, sizeof detail,
                  "%.0f records/h; held after %.3g h: %.2f MB packed, %.1f MB plain%s",
                  static_cast<double>(a.records) / (2 * o.hours), o.hours,
                  static_cast<double>(a.heldAtHalf) / kMB, static_cast<double>(b.heldAtEnd) / kMB,
                  a.zeroLoss && b.zeroLoss ? "" : " (LOSS)");
    f.detail = detail;
    return f;
}

Figure WorstCase() {
    FrameLog packed, plain;
    // Packing is switched off before the first append; the other log keeps the setting a FrameLog
    // starts with.
    plain.SetPacking(false);
    // Ten full chunks and one record more, so the tenth chunk is complete and an eleventh has been
    // begun.
    const std::size_t records = 10 * FrameLog::kChunkRecords + 1;
    const Appends a = AppendInto(packed, Content::Random, records);
    const Appends b = AppendInto(plain, Content::Random, records);
    Figure f{"worst case, every slot random: bytes held", static_cast<double>(a.bytesHeld) / kMB,
             static_cast<double>(b.bytesHeld) / kMB};
    f.unit = "MB";
    f.goal = "<= 1.02 x plain";
    char detail[120];
    std::snprintf(detail, sizeof detail, "%zu records; packed / plain = %.4f", records,
                  static_cast<double>(a.bytesHeld) / static_cast<double>(b.bytesHeld));
    f.detail = detail;
    return f;
}

Figure RawRate(const Options& o) {
    Session packed(true), plain(false);
    // The two captures run in turn, not side by side, so neither takes processor time from the
    // other.
    const Session::Capture a = packed.FullFramesAsFastAsRead(o.rateSeconds);
    const Session::Capture b = plain.FullFramesAsFastAsRead(o.rateSeconds);
    Figure f{"S, 514-byte frames recorded as fast as read",
             static_cast<double>(a.records) / a.seconds,
             static_cast<double>(b.records) / b.seconds};
    f.unit = "frames/s";
    f.goal = ">= half of plain (the line carries 44)";
    f.detail = std::string(a.zeroLoss ? "packed: no loss" : "packed: LOSS") +
               (b.zeroLoss ? ", plain: no loss" : ", plain: LOSS");
    return f;
}

Figure AppendRate(Content content) {
    FrameLog packed, plain;
    plain.SetPacking(false);
    const std::size_t records = 40 * FrameLog::kChunkRecords;
    // The time per record includes producing the levels. Both logs get the same content in the
    // same order, so the gap between the two columns comes from the log.
    const Appends a = AppendInto(packed, content, records);
    const Appends b = AppendInto(plain, content, records);
    Figure f{content == Content::Random ? "log alone: append and pack, random frames"
                                        : "log alone: append and pack, light-show frames",
             a.nsPerRecord, b.nsPerRecord};
    f.unit = "ns/record";
    f.detail = "513 levels copied into each record";
    return f;
}

std::vector<Figure> Graph(const Options& o) {
    const auto frames = static_cast<std::uint64_t>(o.graphHours * kFramesPerHour);
    Session packed(true), plain(false);
    // Recorded once and kept for all the channels below; only the graph command is timed, not the
    // recording.
    packed.LightShow(Mode::Raw, frames);
    plain.LightShow(Mode::Raw, frames);
    std::vector<Figure> figures;
    const std::pair<std::int32_t, const char*> channels[] = {
        {1, "a fade"}, {25, "the flicker"}, {330, "the rolling wave"}, {200, "an unused channel"}};
    for (const auto& [channel, what] : channels) {
        char name[120];
        std::snprintf(name, sizeof name, "graph A, %.3g h of the light show, channel %d (%s)",
                      o.graphHours, channel, what);
        // Both sessions draw the same channel from the same number of frames. An odd number of
        // runs gives the median a true middle one.
        Figure f{name, GraphMilliseconds(packed.P(), channel, 21),
                 GraphMilliseconds(plain.P(), channel, 21)};
        f.unit = "ms";
        f.goal = "<= 5";
        f.detail = std::to_string(packed.P().FrameLog.Size()) + " records, median of 21";
        figures.push_back(f);
    }
    return figures;
}

std::vector<Figure> AppendCost(int millions) {
    const auto cost = AppendCostPerMillion(millions);
    // The zero is a filler for the plain value, and false keeps it out of the table and the JSON.
    Figure first{"append cost, first million records (packed log)", cost[0], 0, false};
    // The array has one entry per million and does not carry its length, so millions must be at
    // least 1, which main checks. For 1, first and last are the same entry and the ratio is 1.00.
    Figure last{"append cost, million number " + std::to_string(millions) + " (packed log)",
                cost[static_cast<std::size_t>(millions - 1)], 0, false};
    first.unit = last.unit = "ns/record";
    last.goal = "flat";
    std::string all;
    for (int m = 0; m < millions; ++m) {
        if (m > 0) all += ' ';
        all += std::to_string(std::lround(cost[m]));
    }
    char ratio[40];
    std::snprintf(ratio, sizeof ratio, "last / first = %.2f; ", cost[millions - 1] / cost[0]);
    last.detail = ratio + std::string("each million: ") + all;
    return {first, last};
}

void Print(const std::vector<Figure>& figures) {
    std::printf("%-62s | %12s | %12s | %-10s | %s\n", "figure", "packed", "plain", "unit", "goal");
    for (const Figure& f : figures) {
        // The dash stays when there is no plain value; otherwise it is overwritten by the number,
        // already padded to the column's width.
        char plain[32] = "-";
        if (f.hasPlain) std::snprintf(plain, sizeof plain, "%12.3f", f.plain);
        std::printf("%-62s | %12.3f | %12s | %-10s | %s\n", f.name.c_str(), f.packed, plain,
                    f.unit.c_str(), f.goal.c_str());
        // An empty string padded to the name's width sets the detail under the columns.
        if (!f.detail.empty()) std::printf("%-62s   (%s)\n", "", f.detail.c_str());
    }
}

std::string Quoted(const std::string& text) {
    std::string out = "\"";
    // Puts a backslash before each quote and backslash, so a"b becomes a\"b. Both branches build a
    // std::string because the two sides of the ?: need one type.
    for (char c : text) out += c == '"' || c == '\\' ? std::string("\\") + c : std::string(1, c);
    return out + "\"";
}

void WriteJson(const std::string& path, const std::vector<Figure>& figures) {
    std::ofstream out(path);
    out << "{\"bench\": \"framelog_bench\", \"figures\": [";
    // Shared by both loops, so the comma is right whether a figure gives one entry or two.
    bool first = true;
    for (const Figure& f : figures) {
        // One pass for the packed value under the bare name, and a second, where there is a plain
        // value, under the name with a suffix. The suffix keeps the two entries apart for whoever
        // looks them up by name.
        for (int plain = 0; plain <= (f.hasPlain ? 1 : 0); ++plain) {
            out << (first ? "" : ", ")
                << "{\"name\": " << Quoted(f.name + (plain ? " [plain log]" : ""))
                << ", \"value\": " << (plain ? f.plain : f.packed)
                << ", \"unit\": " << Quoted(f.unit) << ", \"detail\": " << Quoted(f.detail) << "}";
            first = false;
        }
    }
    out << "]}\n";
}

}  // namespace
}  // namespace tavrel::bench

int main(int argc, char** argv) {
    using namespace tavrel::bench;
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // False for the last argument, so an option lacking its value ends in the usage message.
        const bool value = i + 1 < argc;
        if (a == "--hours" && value) {
            o.hours = std::atof(argv[++i]);
        } else if (a == "--graph-hours" && value) {
            o.graphHours = std::atof(argv[++i]);
        } else if (a == "--rate-seconds" && value) {
            o.rateSeconds = std::atof(argv[++i]);
        } else if (a == "--millions" && value) {
            o.millions = std::atoi(argv[++i]);
        } else if (a == "--json" && value) {
            o.json = argv[++i];
        } else {
            std::fprintf(stderr,
                         "usage: %s [--hours H] [--graph-hours G] [--rate-seconds S] "
                         "[--millions M] [--json FILE]\n",
                         argv[0]);
            return 2;
        }
    }
    // Text without a number parses as 0 and is refused here too. The functions below divide by
    // these values and index with millions - 1.
    if (o.hours <= 0 || o.graphHours <= 0 || o.rateSeconds <= 0 || o.millions < 1) return 2;
    std::vector<Figure> figures;
    // Each call closes its own sessions before the next call opens new ones, which matters because
    // there is just one simulated widget for each kind of log.
    figures.push_back(MemoryPerHour(Mode::ListenAndRecord, o));
    figures.push_back(MemoryPerHour(Mode::Raw, o));
    figures.push_back(WorstCase());
    figures.push_back(RawRate(o));
    figures.push_back(AppendRate(Content::LightShow));
    figures.push_back(AppendRate(Content::Random));
    for (const Figure& f : Graph(o)) figures.push_back(f);
    for (const Figure& f : AppendCost(o.millions)) figures.push_back(f);
    Print(figures);
    if (!o.json.empty()) WriteJson(o.json, figures);
    return 0;
}
