// Save and open of a long recording of the light show in the real packed frame log, the file's
// size against the log's memory, and the exports' rows per second. Prints a table; not a test.
//   files_bench [--hours H] [--disk-records N] [--folder DIR] [--json FILE]
// The log is made by the program's S on the simulated widget's light show, as fast as read, with
// the line's times (44 frames/s): H hours (default 8). Files go to DIR (default /tmp) and are
// synced; opening reads a file the system has just written, so from its cache.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/program.h"
#include "bench/common/figures.h"
#include "bench/framelog/framelog_runs.h"
#include "recording/export.h"
#include "recording/log_file.h"
#include "recording/show_file.h"

namespace tavrel::bench {
namespace {

// Times the file paths on one long recording. Run reads the options, has a Session record the show
// into its log, then hands that same log first to SaveOpenFigures and then to ExportFigures. Both
// put their results through Report, which prints a row and keeps the figure for the JSON file
// written last. The log lives inside the Session, so the Session must outlast both calls. Files
// are made under the chosen folder and unlinked once measured.
constexpr double kMiB = 1024.0 * 1024.0;

struct Options {
    double hours = 8;
    std::size_t diskRecords = 200000;
    std::string folder = "/tmp";
};

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The row is flushed at once, so a finished measurement shows while the next, possibly long, one
// is running. Values under 100 get four decimals and larger ones none: 12.5 prints as 12.5000,
// 1234.7 as 1235.
void Report(FigureSet& figures, const std::string& name, double value, const std::string& unit,
            const std::string& detail = "") {
    figures.Add(name, value, unit, detail);
    std::printf(value < 100 ? "%-58s %14.4f %-9s %s\n" : "%-58s %14.0f %-9s %s\n", name.c_str(),
                value, unit.c_str(), detail.c_str());
    std::fflush(stdout);
}

// Drops what it is given and only adds up the sizes, so an export timed into it pays for neither a
// disk nor a growing buffer.
class CountingSink final : public ByteSink {
  public:
    bool Write(const void*, std::size_t size) override {
        bytes += size;
        return true;
    }
    std::uint64_t bytes = 0;
};

// The bytes of the log's chunks as it holds them, and whether two logs hold the same.
std::size_t PackedBytes(const FrameLog& log) {
    std::size_t n = 0;
    // A chunk with no packed form gives a null pointer and adds nothing, so a chunk still plain is
    // left out of the sum.
    for (std::size_t c = 0; c < log.ChunkCount(); ++c)
        if (const PackedChunk* p = log.Packed(c)) n += p->Size();
    return n;
}
// Compares the stored form, not the decoded records: packed chunks byte for byte, then the last
// chunk as plain records. The cheap counts go first, and they also keep the chunk indexes valid
// for both logs.
bool SameChunks(const FrameLog& a, const FrameLog& b) {
    if (a.Size() != b.Size() || a.ChunkCount() != b.ChunkCount()) return false;
    for (std::size_t c = 0; c < a.ChunkCount(); ++c) {
        const PackedChunk *x = a.Packed(c), *y = b.Packed(c);
        // A chunk packed in one log and plain in the other counts as a difference, even if the
        // records would decode alike.
        if ((x == nullptr) != (y == nullptr)) return false;
        if (x != nullptr &&
            (x->Size() != y->Size() || std::memcmp(x->Data(), y->Data(), x->Size()) != 0))
            return false;
    }
    const std::size_t last = a.ChunkCount() - 1;
    const FrameSnapshot *p = a.PlainChunk(last), *q = b.PlainChunk(last);
    // Only the records in use are compared, since the rest of the chunk may hold anything. The
    // answer is false unless both logs have their last chunk in plain form.
    return p != nullptr && q != nullptr &&
           std::memcmp(p, q, a.ChunkRecordCount(last) * sizeof(FrameSnapshot)) == 0;
}

// The steps share one file: it is saved, opened again, measured for size, and only then unlinked.
void SaveOpenFigures(FigureSet& figures, const FrameLog& log, const Options& o,
                     const std::string& hours) {
    const std::string path = o.folder + "/files_bench.tavrel";
    // Constant details, so that they add no difference between one run and the next.
    RecordingInfo info{RecordingMode::Raw, 1'700'000'000'000, "DMX USB PRO", "TAV00001"};
    auto start = std::chrono::steady_clock::now();
    FileResult r = SaveLog(path, log, info, "bench");
    // The clock is read before Report, which keeps the printing out of the figure.
    const double save = Seconds(start);
    Report(figures, "save " + hours + " h of the light show (S), synced", save * 1000, "ms",
           r.ok() ? "target <= 1000 ms" : FileErrorName(r.error));

    FrameLog opened;
    // The comparison below looks at how chunks are stored, so the second log takes the first one's
    // settings before anything is read into it.
    opened.CopySettings(log);
    RecordingInfo openedInfo;
    start = std::chrono::steady_clock::now();
    r = OpenIntoLog(path, opened, openedInfo);
    const double open = Seconds(start);
    // Done after the time is taken. A failed open is not compared at all.
    const bool same = r.ok() && SameChunks(log, opened);
    Report(figures, "open " + hours + " h of the light show (S), from the cache", open * 1000, "ms",
           std::string(r.ok() ? "target <= 1000 ms" : FileErrorName(r.error)) +
               (same ? ", every chunk identical" : ", CHUNKS DIFFER"));

    FileSource file;
    file.Open(path);
    const double size = static_cast<double>(file.Size());
    const double held = static_cast<double>(log.BytesHeld());
    // The sign tells the direction: 21 MiB on disk against 20 MiB held gives +5 %, 19 MiB gives -5
    // %. The shifts in the detail text round down to whole MiB and KiB.
    Report(figures, "file size against the log's memory", 100.0 * (size - held) / held, "%",
           "target within 5 %; " + std::to_string(file.Size() >> 20) + " MiB file, " +
               std::to_string(log.BytesHeld() >> 20) + " MiB held of which a " +
               std::to_string(FrameLog::kChunkBytes >> 10) +
               " KiB chunk being filled, plain (packed in the file)");
    const double packed = static_cast<double>(PackedBytes(log));
    Report(figures, "file size against the packed chunks held", 100.0 * (size - packed) / packed,
           "%", "the file adds a header, 12 bytes a chunk and the last chunk packed");
    ::unlink(path.c_str());
}

// The log is not const because picking out the records for the disk run moves its read position.
void ExportFigures(FigureSet& figures, FrameLog& log, const Options& o) {
    const char* names[] = {"CSV", "CSV of changes", "OLA show file"};
    const ExportFormat formats[] = {ExportFormat::Csv, ExportFormat::CsvChanges,
                                    ExportFormat::OlaShow};
    // names and formats are paired by index, so both lists must keep the same order and the loop's
    // count must follow their length.
    for (int f = 0; f < 3; ++f) {
        CountingSink out;
        const auto start = std::chrono::steady_clock::now();
        ExportLog(log, formats[f], out);
        const double s = Seconds(start);
        char detail[96];
        std::snprintf(detail, sizeof detail, "%.0f MiB in %.2f s", out.bytes / kMiB, s);
        // The rate counts the log's records, not the lines that come out, so the three formats can
        // be compared even where one writes fewer lines.
        Report(figures, std::string("export ") + names[f] + ", in memory",
               static_cast<double>(log.Size()) / s, "records/s", detail);
    }
    FrameLog part;
    log.Rewind();
    // The size is tested before MoveNext, so the copy stops at the limit or at the end of a
    // shorter log. Eight hours are 1,267,200 frames, of which the default takes the first 200,000
    // records.
    while (part.Size() < o.diskRecords && log.MoveNext())
        *part.AppendSnapshot() = log.CurrentSnapshot();
    const std::string path = o.folder + "/files_bench.csv";
    const auto start = std::chrono::steady_clock::now();
    const FileResult r = ExportToFile(part, ExportFormat::Csv, path);
    const double s = Seconds(start);
    Report(figures, "export CSV to a file, synced", static_cast<double>(part.Size()) / s, "rows/s",
           r.ok() ? std::to_string(part.Size()) + " rows" : FileErrorName(r.error));
    ::unlink(path.c_str());

    StringSink show;
    ExportLog(part, ExportFormat::OlaShow, show);
    std::uint64_t records = 0;
    // The export must be complete before this line: appending to the string later could move its
    // text away from the pointer taken here.
    MemorySource in(show.text.data(), show.text.size());
    const auto readStart = std::chrono::steady_clock::now();
    // The callback counts and returns true in one expression, as the count is above 0 from the
    // first record on.
    ReadShow(in, [&](const FrameSnapshot&) { return ++records > 0; });
    Report(figures, "read an OLA show file", static_cast<double>(records) / Seconds(readStart),
           "records/s");
}

int Run(int argc, char** argv) {
    FigureSet figures("files_bench");
    // Must come before the loop, which turns down every option it does not know, `--json`
    // included.
    if (!figures.TakeJsonOption(argc, argv)) return 2;
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // An option in last place has no value to take, so it falls through to the usage message.
        const bool value = i + 1 < argc;
        if (a == "--hours" && value) {
            o.hours = std::atof(argv[++i]);
        } else if (a == "--disk-records" && value) {
            o.diskRecords = std::strtoull(argv[++i], nullptr, 10);
        } else if (a == "--folder" && value) {
            o.folder = argv[++i];
        } else {
            // A mistyped option would otherwise measure the defaults without a word.
            std::fprintf(stderr,
                         "usage: %s [--hours H] [--disk-records N] [--folder DIR] [--json FILE]\n",
                         argv[0]);
            return 2;
        }
    }
    // Written as a negation so that NaN is refused too. Text without a number parses as 0 and ends
    // here as well.
    if (!(o.hours > 0) || o.diskRecords == 0) {
        std::fprintf(stderr, "%s: --hours and --disk-records must be above 0\n", argv[0]);
        return 2;
    }
    char hours[32];
    std::snprintf(hours, sizeof hours, "%g", o.hours);
    Session session(true);
    // Half an hour gives 0.5 * 3600 * 44 = 79,200 frames; a fraction of a frame is cut off.
    const auto frames = static_cast<std::uint64_t>(o.hours * 3600 * 44);
    const Session::Capture c = session.LightShow(Mode::Raw, frames);
    FrameLog& log = session.P().FrameLog;
    std::printf(
        "files_bench: %zu records (%s h at 44 frames/s) recorded in %.1f s, %.1f MiB held\n",
        c.records, hours, c.seconds, static_cast<double>(log.BytesHeld()) / kMiB);
    SaveOpenFigures(figures, log, o, hours);
    ExportFigures(figures, log, o);
    // Without `--json` Write has nothing to do and returns true, so 1 means that a requested file
    // could not be written.
    return figures.Write() ? 0 : 1;
}

}  // namespace
}  // namespace tavrel::bench

int main(int argc, char** argv) {
    try {
        // Session throws when the simulator cannot be bound or connected; the message then goes to
        // stderr and the exit code is 1.
        return tavrel::bench::Run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "files_bench: %s\n", e.what());
        return 1;
    }
}
