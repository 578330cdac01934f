// Export rows per second, save and open of a long light show, and show-file reading.
//   build/release/bin/files_bench [--hours H] [--disk-records N] [--folder DIR] [--json FILE]
// The log is made in memory (fades, a chase, a flicker, a strobe at 44 frames a second); save
// and open run on its chunks as plain records and, standing in for the compressed log, as
// zlib level 1 (the log's own encoding will differ). Files go to DIR (default /tmp), synced.
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "capture/export.h"
#include "capture/recording_file.h"
#include "capture/show_file.h"

namespace tavrel {
namespace {

constexpr int kFramesPerSecond = 44;
constexpr std::uint32_t kChunkRecords = 4096;

struct Figure {
    std::string name;
    double value;
    std::string unit;
    std::string detail;
};
std::vector<Figure> figures;

void Report(const std::string& name, double value, const std::string& unit,
            const std::string& detail = "") {
    figures.push_back({name, value, unit, detail});
    std::printf(value < 100 ? "%-52s %14.4f %-9s %s\n" : "%-52s %14.0f %-9s %s\n", name.c_str(),
                value, unit.c_str(), detail.c_str());
    std::fflush(stdout);
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void LightShow(FrameLog& log, std::int64_t frames) {
    std::uint32_t seed = 1;
    for (std::int64_t i = 0; i < frames; ++i) {
        FrameSnapshot* s = log.AppendSnapshot();
        if (s == nullptr) break;
        const int phase = static_cast<int>(i % 510);
        const auto fade = static_cast<std::uint8_t>(phase < 255 ? phase : 510 - phase);
        for (int c = 1; c <= 24; ++c) s->levels[c] = fade;  // a fade
        s->levels[25 + (i / 11) % 24] = 255;                // a chase
        seed = seed * 1664525u + 1013904223u;
        s->levels[60] = static_cast<std::uint8_t>(128 + (seed >> 27));        // a flicker
        for (int c = 61; c <= 64; ++c) s->levels[c] = (i / 3) % 2 ? 255 : 0;  // a strobe
        for (int c = 100; c <= 512; c += 7) s->levels[c] = static_cast<std::uint8_t>(c);
        s->timeMs = static_cast<std::int32_t>(i * 1000 / kFramesPerSecond);
    }
}

class CountingSink final : public ByteSink {
  public:
    bool Write(const void*, std::size_t size) override {
        bytes += size;
        return true;
    }
    std::uint64_t bytes = 0;
};

void ExportFigures(FrameLog& log, const std::string& folder, std::size_t diskRecords) {
    const char* names[] = {"CSV", "CSV of changes", "OLA show file"};
    const ExportFormat formats[] = {ExportFormat::Csv, ExportFormat::CsvChanges,
                                    ExportFormat::OlaShow};
    for (int f = 0; f < 3; ++f) {
        CountingSink out;
        const auto start = std::chrono::steady_clock::now();
        ExportLog(log, formats[f], out);
        const double s = Seconds(start);
        Report(std::string("export ") + names[f] + ", in memory", log.Size() / s, "records/s",
               std::to_string(out.bytes >> 20) + " MiB in " + std::to_string(s) + " s");
    }
    FrameLog part;
    log.Rewind();
    while (part.Size() < diskRecords && log.MoveNext())
        *part.AppendSnapshot() = log.CurrentSnapshot();
    const std::string path = folder + "/files_bench.csv";
    const auto start = std::chrono::steady_clock::now();
    const FileResult r = ExportToFile(part, ExportFormat::Csv, path);
    const double s = Seconds(start);
    Report("export CSV to a file, synced", part.Size() / s, "rows/s",
           r.ok() ? std::to_string(part.Size()) + " rows" : FileErrorName(r.error));
    ::unlink(path.c_str());

    StringSink show;
    ExportLog(part, ExportFormat::OlaShow, show);
    std::uint64_t records = 0;
    MemorySource in(show.text.data(), show.text.size());
    const auto readStart = std::chrono::steady_clock::now();
    ReadShow(in, [&](const FrameSnapshot&) { return ++records > 0; });
    Report("read an OLA show file", records / Seconds(readStart), "records/s");
}

struct Chunks final : ChunkSource, ChunkSink {
    bool NextChunk(ChunkView& c) override {
        if (next == blobs.size()) return false;
        c = {blobs[next].data(), blobs[next].size(), records[next]};
        ++next;
        return true;
    }
    bool Begin(const RecordingHeader&) override { return true; }
    bool Chunk(const ChunkView& c) override {  // what the log will do: keep the bytes
        blobs.emplace_back(c.data, c.data + c.size);
        records.push_back(c.records);
        return true;
    }
    std::uint64_t Bytes() const {
        std::uint64_t n = 0;
        for (const auto& b : blobs) n += b.size();
        return n;
    }
    std::vector<std::vector<std::uint8_t>> blobs;
    std::vector<std::uint32_t> records;
    std::size_t next = 0;
};

// The log's records in chunks of 4096, plain or deflated.
Chunks MakeChunks(FrameLog& log, bool deflate) {
    Chunks chunks;
    std::vector<std::uint8_t> plain;
    log.Rewind();
    bool more = log.MoveNext();
    while (more) {
        plain.clear();
        std::uint32_t n = 0;
        for (; more && n < kChunkRecords; ++n, more = log.MoveNext()) {
            const auto* p = reinterpret_cast<const std::uint8_t*>(&log.CurrentSnapshot());
            plain.insert(plain.end(), p, p + sizeof(FrameSnapshot));
        }
        if (deflate) {
            uLongf size = compressBound(plain.size());
            std::vector<std::uint8_t> packed(size);
            compress2(packed.data(), &size, plain.data(), plain.size(), 1);
            packed.resize(size);
            chunks.blobs.push_back(std::move(packed));
        } else {
            chunks.blobs.push_back(plain);
        }
        chunks.records.push_back(n);
    }
    return chunks;
}

void SaveOpenFigures(FrameLog& log, const std::string& folder, const std::string& hours) {
    for (bool deflate : {false, true}) {
        const std::string kind = deflate ? "zlib-1 stand-in chunks" : "plain chunks";
        Chunks chunks = MakeChunks(log, deflate);
        RecordingHeader h;
        h.mode = RecordingMode::Raw;
        h.recordCount = log.Size();
        h.programVersion = "bench";
        const std::string path = folder + "/files_bench.tavrel";
        std::string what = hours;
        what += " h, ";
        what += kind;
        auto start = std::chrono::steady_clock::now();
        FileResult r = SaveRecording(path, h, chunks);
        const double save = Seconds(start);
        const double payload = static_cast<double>(chunks.Bytes());
        Report("save " + what, save * 1000, "ms",
               r.ok() ? std::to_string(static_cast<long long>(payload) >> 20) + " MiB payload"
                      : FileErrorName(r.error));
        Chunks opened;
        start = std::chrono::steady_clock::now();
        r = OpenRecording(path, opened);
        const double open = Seconds(start);
        Report("open " + what + " (cached)", open * 1000, "ms",
               r.ok() ? "" : FileErrorName(r.error));
        FileSource file;
        file.Open(path);
        Report("file size over payload, " + kind, 100.0 * (file.Size() - payload) / payload, "%");
        ::unlink(path.c_str());
    }
}

void WriteJson(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr) return;
    std::fprintf(f, "{\"bench\": \"files_bench\", \"figures\": [");
    for (std::size_t i = 0; i < figures.size(); ++i) {
        const Figure& g = figures[i];
        std::fprintf(f,
                     "%s{\"name\": \"%s\", \"value\": %.6g, \"unit\": \"%s\", \"detail\": \"%s\"}",
                     i ? ", " : "", g.name.c_str(), g.value, g.unit.c_str(), g.detail.c_str());
    }
    std::fprintf(f, "]}\n");
    std::fclose(f);
}

}  // namespace
}  // namespace tavrel

int main(int argc, char** argv) {
    double hours = 8;
    std::size_t diskRecords = 200000;
    std::string folder = "/tmp";
    std::string json;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--hours")
            hours = std::atof(argv[i + 1]);
        else if (a == "--disk-records")
            diskRecords = std::strtoull(argv[i + 1], nullptr, 10);
        else if (a == "--folder")
            folder = argv[i + 1];
        else if (a == "--json")
            json = argv[i + 1];
    }
    tavrel::FrameLog log;
    tavrel::LightShow(log, static_cast<std::int64_t>(hours * 3600 * tavrel::kFramesPerSecond));
    char h[32];
    std::snprintf(h, sizeof h, "%g", hours);
    std::printf("files_bench: %zu records (%s h at %d frames/s)\n", log.Size(), h,
                tavrel::kFramesPerSecond);
    tavrel::ExportFigures(log, folder, diskRecords);
    tavrel::SaveOpenFigures(log, folder, h);
    if (!json.empty()) tavrel::WriteJson(json);
    return 0;
}
