// The exports' writer: rows gathered into blocks before they go to the sink, with the level,
// number and line texts their rows are made of.
#pragma once

#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "recording/export.h"
#include "recording/safe_file.h"

namespace tavrel::export_writer {

inline constexpr std::uint64_t kProgressEvery = 4096;
inline constexpr std::size_t kBlockBytes = 64 * 1024;
inline constexpr std::size_t kLongestRow = 4096;  // the CSV header; a record row is about 2 KiB

// "0" to "255" with their lengths: a level costs a copy, not a conversion.
struct LevelText {
    char text[4];
    std::uint8_t size;
};
constexpr std::array<LevelText, 256> MakeLevelTexts() {
    std::array<LevelText, 256> t{};
    for (int v = 0; v < 256; ++v) {
        int n = 0;
        if (v >= 100) t[v].text[n++] = static_cast<char>('0' + v / 100);
        if (v >= 10) t[v].text[n++] = static_cast<char>('0' + v / 10 % 10);
        t[v].text[n++] = static_cast<char>('0' + v % 10);
        t[v].size = static_cast<std::uint8_t>(n);
    }
    return t;
}
inline constexpr std::array<LevelText, 256> kLevelTexts = MakeLevelTexts();

// Rows gathered into blocks before they go to the sink.
class BlockWriter {
  public:
    explicit BlockWriter(ByteSink& out) : out_(out) {}
    // Room for one more row of at most kLongestRow characters.
    char* Room() {
        if (used_ + kLongestRow > block_.size()) Flush();
        return block_.data() + used_;
    }
    void Commit(char* end) { used_ = static_cast<std::size_t>(end - block_.data()); }
    void Text(const char* text) { Commit(Append(Room(), text, std::strlen(text))); }
    bool Flush() {
        if (used_ > 0 && ok_) ok_ = out_.Write(block_.data(), used_);
        used_ = 0;
        return ok_;
    }
    bool ok() const { return ok_; }

    static char* Append(char* p, const char* text, std::size_t size) {
        std::memcpy(p, text, size);
        return p + size;
    }
    static char* Level(char* p, std::uint8_t v) {
        std::memcpy(p, kLevelTexts[v].text, 4);  // the table's entries are four bytes wide
        return p + kLevelTexts[v].size;
    }
    static char* Number(char* p, std::int64_t v) { return std::to_chars(p, p + 24, v).ptr; }
    // A row's line as the screen counts it, from 1, and the comma after it.
    static char* Line(char* p, std::size_t line) {
        p = Number(p, static_cast<std::int64_t>(line) + 1);
        *p++ = ',';
        return p;
    }

  private:
    ByteSink& out_;
    std::array<char, kBlockBytes> block_;
    std::size_t used_ = 0;
    bool ok_ = true;
};

}  // namespace tavrel::export_writer

namespace tavrel {
// The CsvEvents of ExportLines: every line's events kept, merged in time order.
FileResult WriteLinesEventsCsv(std::span<const ExportLine> lines, ByteSink& out,
                               const Progress& progress);
}  // namespace tavrel
