#include "app/cli_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>

#include "app/file_commands.h"

namespace tavrel {

namespace {

// Takes a recording's header and counts its checked chunks: the checksums alone, before the
// log unpacks anything, so that a damaged file still tells its header.
class HeaderSink final : public ChunkSink {
  public:
    explicit HeaderSink(CommandLineFile& file) : file_(file) {}
    bool Begin(const RecordingHeader& header) override {
        file_.header = header;
        file_.haveHeader = true;
        return true;
    }
    bool Chunk(const ChunkView& /*chunk*/) override { return true; }
    // Format 2.0: line 0 gives the header's texts and record count, as the reader says.
    bool Line(std::uint8_t line, const LineIdentity& identity) override {
        file_.lines.push_back(identity);
        if (line == 0) {
            file_.header.recordCount = identity.recordCount;
            file_.header.widgetDescription = identity.description;
            file_.header.widgetSerial = identity.serial;
        }
        return true;
    }

  private:
    CommandLineFile& file_;
};

bool ByteOffsetFault(FileError error) {
    switch (error) {
        case FileError::BadHeader:
        case FileError::HeaderChecksum:
        case FileError::Truncated:
        case FileError::BadChunk:
        case FileError::ChunkChecksum:
        case FileError::TrailingData:
        case FileError::ChunkRejected:
        case FileError::SectionChecksum:
        case FileError::BadSection:
        case FileError::BadEvents:
            return true;
        default:
            return false;
    }
}

// A show file by its first line, else a recording or a journal: Ouvrir's own choice.
bool LooksLikeShow(const std::string& path, FileResult& result) {
    FileSource in;
    result = in.Open(path);
    if (!result.ok()) return false;
    char start[16];
    std::size_t got = 0;
    if (!ReadFully(in, start, sizeof start, got)) {
        result = in.Failure();
        return false;
    }
    return LooksLikeShowFile(start, got) || std::string_view(start, got).starts_with("OLA Show");
}

// The one line of a header that names it (format 1.0, a journal).
void LineOfHeader(CommandLineFile& file) {
    if (!file.haveHeader || !file.lines.empty()) return;
    LineIdentity line;
    line.recordCount = file.header.recordCount;
    line.description = file.header.widgetDescription;
    line.serial = file.header.widgetSerial;
    file.lines.push_back(line);
}

void ReadJournal(CommandLineFile& file) {
    file.kind = FileKind::Journal;
    // Opening a pipe for reading would wait for a writer: only a regular file is opened.
    struct stat st {};
    if (stat(file.path.c_str(), &st) != 0) {
        file.result = SystemFailure(FileError::Open, errno);
        return;
    }
    if (!S_ISREG(st.st_mode)) {
        file.result.error = FileError::NotAFile;
        return;
    }
    file.result = ScanJournal(file.path, file.journal);
    if (!file.result.ok()) return;
    file.haveHeader = true;
    file.header = file.journal.header;
    file.lines.clear();
    LineOfHeader(file);
    file.result = OpenJournalIntoLines(file.path, file.recorded);
    if (!file.result.ok()) return;
    // Line 0 is named by the header; each line after it by its own.
    for (std::size_t i = 1; i < file.recorded.Count(); ++i) {
        const RecordingInfo& info = file.recorded.Info(i);
        LineIdentity line;
        line.source = info.source;
        line.universe = info.universe.value_or(0);
        line.recordCount = file.recorded.Log(i).Size();
        line.description = info.widgetDescription;
        line.serial = info.widgetSerial;
        file.lines.push_back(line);
    }
}

void ReadRecordingOrJournal(CommandLineFile& file) {
    HeaderSink headerSink(file);
    file.result = OpenRecording(file.path, headerSink);
    LineOfHeader(file);
    // A journal is a recording's header with no records, then blocks of its own.
    if (file.result.error == FileError::TrailingData && file.haveHeader &&
        file.header.recordCount == 0) {
        file.haveHeader = false;
        file.lines.clear();
        ReadJournal(file);
        return;
    }
    if (!file.result.ok()) return;
    file.result = OpenIntoLines(file.path, file.recorded);
}

}  // namespace

void ReadCommandLineFile(CommandLineFile& file, std::size_t budget) {
    file.log.SetBudget(budget);
    if (file.path.ends_with(kJournalExtension)) {
        ReadJournal(file);
        return;
    }
    const bool show = LooksLikeShow(file.path, file.result);
    if (!file.result.ok()) return;
    if (!show) {
        ReadRecordingOrJournal(file);
        return;
    }
    file.kind = FileKind::Show;
    OpenedFile opened;
    file.result = OpenIntoLines(file.path, file.recorded, &opened);
    file.show = opened.summary;
}

bool FileSound(const CommandLineFile& file) {
    return file.result.ok() && !HeaderDamaged(file) &&
           !(file.kind == FileKind::Journal && file.journal.lostBytes > 0);
}

bool HeaderDamaged(const CommandLineFile& file) {
    return file.kind == FileKind::Journal && file.journal.headerDamaged;
}

bool FileUnreadable(const CommandLineFile& file) {
    switch (file.result.error) {
        case FileError::Open:
        case FileError::Read:
        case FileError::NotAFile:
        case FileError::BadMagic:
        case FileError::NewerVersion:
        case FileError::UnsupportedEncoding:
        case FileError::TooLarge:
        case FileError::RecordRejected:
        case FileError::SeveralLines:
            return true;
        default:
            return false;
    }
}

std::string FileFaultText(const CommandLineFile& file) {
    if (!file.result.ok()) {
        std::string text = FileFailureText(file.result, file.path);
        if (ByteOffsetFault(file.result.error))
            text += ", octet " + std::to_string(file.result.where);
        return text;
    }
    if (FileSound(file)) return "";
    const JournalSummary& j = file.journal;
    std::string text = "Journal endommagé : ";
    if (j.headerDamaged) text += "en-tête illisible (mode et début inconnus)";
    if (j.lostBytes > 0) {
        if (j.headerDamaged) text += ", ";
        text += std::to_string(j.lostBytes) + " octets illisibles après l'octet " +
                std::to_string(j.goodEnd);
        if (j.lostRecords > 0) text += " (" + std::to_string(j.lostRecords) + " trames perdues)";
    }
    return text + " : " + file.path;
}

std::int32_t LastRecordTime(const FrameLog& log) {
    return log.Size() > 0 ? log.At(log.Size() - 1).timeMs : 0;
}

std::int32_t LastRecordTime(const RecordingLines& lines) {
    std::int32_t last = LastRecordTime(lines.Log(0));
    for (std::size_t i = 1; i < lines.Count(); ++i)
        last = std::max(last, LastRecordTime(lines.Log(i)));
    return last;
}

std::uint64_t RecordCount(const RecordingLines& lines) {
    std::uint64_t records = 0;
    for (std::size_t i = 0; i < lines.Count(); ++i) records += lines.Log(i).Size();
    return records;
}

}  // namespace tavrel
