// tavrel info: what each file says of itself, a line per fact, the file's state last. Each kind
// of fact is one entry of kInfoLines.
#include <algorithm>
#include <cstdio>
#include <utility>

#include "app/cli.h"
#include "app/cli_commands.h"
#include "app/cli_files.h"
#include "app/journal_commands.h"

namespace tavrel {

namespace {

using InfoLines = std::vector<std::pair<std::string, std::string>>;

bool Loaded(const CommandLineFile& f) {
    return f.result.ok();
}

void AddFormat(const CommandLineFile& f, InfoLines& lines) {
    if (f.kind == FileKind::Show) {
        if (Loaded(f)) lines.emplace_back("format", "show OLA");
        return;
    }
    if (!f.haveHeader) return;
    if (HeaderDamaged(f)) {
        lines.emplace_back("format", "journal Tavrel, en-tête endommagé");
        return;
    }
    std::string text = f.kind == FileKind::Journal ? "journal Tavrel " : "enregistrement Tavrel ";
    text += std::to_string(f.header.formatMajor) + "." + std::to_string(f.header.formatMinor);
    if (!f.header.programVersion.empty()) text += ", écrit par Tavrel " + f.header.programVersion;
    lines.emplace_back("format", text);
}

void AddMode(const CommandLineFile& f, InfoLines& lines) {
    if (HeaderDamaged(f)) {
        lines.emplace_back("mode", "inconnu");
    } else if (f.haveHeader || (f.kind == FileKind::Show && Loaded(f)))
        lines.emplace_back("mode", ModeText(f.haveHeader ? f.header.mode : RecordingMode::Unknown));
}

void AddStart(const CommandLineFile& f, InfoLines& lines) {
    // A show file does not say when it was recorded.
    if (f.haveHeader || (f.kind == FileKind::Show && Loaded(f)))
        lines.emplace_back("début", StartText(f.haveHeader ? f.header.startUtcMs : kUnknownStart));
}

void AddDuration(const CommandLineFile& f, InfoLines& lines) {
    if (!Loaded(f)) return;
    const std::int32_t ms = LastRecordTime(f.recorded);
    lines.emplace_back("durée", DurationText(ms) + " (" + std::to_string(ms) + " ms)");
}

void AddRecords(const CommandLineFile& f, InfoLines& lines) {
    if (Loaded(f)) {
        lines.emplace_back("enregistrements", std::to_string(RecordCount(f.recorded)));
    } else if (f.haveHeader && f.kind == FileKind::Recording) {
        lines.emplace_back("enregistrements",
                           std::to_string(f.header.recordCount) + " selon l'en-tête");
    }
}

// "DMX USB PRO · USB EN055555", "OLA univers 1 · Scène · 127.0.0.1:9010": the source as the
// capture named it, its universe when the description does not say it.
std::string LineText(const LineIdentity& line) {
    std::string text = line.description;
    const std::string universe = "univers " + std::to_string(line.universe);
    if (line.source == LineSourceKind::OlaUniverse && text.find(universe) == std::string::npos)
        text = universe + (text.empty() ? "" : " · " + text);
    if (!line.serial.empty()) {
        if (!text.empty()) text += " · ";
        if (line.source != LineSourceKind::OlaUniverse) text += "USB ";
        text += line.serial;
    }
    return text.empty() ? "source inconnue" : text;
}

std::string Counted(std::uint64_t n, const char* one, const char* many) {
    return n == 0 ? std::string("aucun ") + one : std::to_string(n) + " " + (n == 1 ? one : many);
}

// " · 6 enregistrements · 2 événements": what the line read holds.
std::string LineContents(const CommandLineFile& f, std::size_t line) {
    if (!Loaded(f) || line >= f.recorded.Count()) return "";
    std::string text =
        " · " + Counted(f.recorded.Log(line).Size(), "enregistrement", "enregistrements");
    if (f.kind != FileKind::Show)
        text += " · " + Counted(f.recorded.Events(line).Total(), "événement", "événements");
    return text;
}

// The lines of DMX the recording holds, each named by its source, with what it holds.
void AddLines(const CommandLineFile& f, InfoLines& lines) {
    if (f.kind == FileKind::Show) {
        if (!Loaded(f)) return;
        lines.emplace_back("lignes", std::to_string(f.show.lines.size()));
        for (std::size_t i = 0; i < f.show.lines.size(); ++i)
            lines.emplace_back(
                "ligne " + std::to_string(i + 1),
                "univers " + std::to_string(f.show.lines[i]) + " du show" + LineContents(f, i));
        return;
    }
    if (!f.haveHeader) return;
    lines.emplace_back("lignes", std::to_string(f.lines.size()));
    for (std::size_t i = 0; i < f.lines.size(); ++i)
        lines.emplace_back("ligne " + std::to_string(i + 1),
                           LineText(f.lines[i]) + LineContents(f, i));
}

// A show file's universes: the one kept, then those left out.
void AddUniverses(const CommandLineFile& f, InfoLines& lines) {
    if (f.kind != FileKind::Show || !Loaded(f)) return;
    std::string text;
    for (const ShowUniverse& u : f.show.universes) {
        if (!text.empty()) text += ", ";
        const bool kept =
            std::find(f.show.lines.begin(), f.show.lines.end(), u.universe) != f.show.lines.end();
        text += std::to_string(u.universe) + " (" + std::to_string(u.frames) + " trames" +
                (kept ? "" : ", ignorées") + ")";
    }
    if (f.show.universes.size() >= kMaxShowUniverses) text += ", …";
    lines.emplace_back("univers", text);
}

// Every event the lines had, per kind present by its stable name (the CSV's), and those past
// the log's cap that were counted but not kept. A show file holds none of its own.
void AddEvents(const CommandLineFile& f, InfoLines& lines) {
    if (!Loaded(f) || f.kind == FileKind::Show) return;
    std::uint64_t total = 0, kept = 0, uncounted = 0;
    std::uint64_t counts[kEventKinds + 1] = {};
    for (std::size_t i = 0; i < f.recorded.Count(); ++i) {
        const EventLog& events = f.recorded.Events(i);
        total += events.Total();
        kept += events.Size();
        uncounted += events.Uncounted();
        for (int k = 1; k <= kEventKinds; ++k)
            counts[k] += events.Count(static_cast<LineEventKind>(k));
    }
    if (total == 0) {
        const bool saved = f.kind == FileKind::Journal || f.header.formatMajor >= 2;
        lines.emplace_back("événements", saved ? "aucun" : "aucun (le format 1.0 n'en garde pas)");
        return;
    }
    std::string kinds;
    for (int k = 1; k <= kEventKinds; ++k) {
        if (counts[k] == 0) continue;
        kinds += (kinds.empty() ? "" : ", ") +
                 std::string(EventKindName(static_cast<LineEventKind>(k))) + " " +
                 std::to_string(counts[k]);
    }
    std::string text = std::to_string(total) + " (" + kinds + ")";
    if (uncounted > 0)
        text += ", " + std::to_string(kept) + " gardés, " + std::to_string(uncounted) +
                " seulement comptés";
    lines.emplace_back("événements", text);
}

std::string MsText(std::int32_t ms) {
    return ms > FrameIntervals::kMaxMs ? "plus de " + std::to_string(FrameIntervals::kMaxMs) + " ms"
                                       : std::to_string(ms) + " ms";
}

// The intervals between frames an S recording measured, as the events tab gives them: of each
// line that has any, named when there are several.
void AddIntervals(const CommandLineFile& f, InfoLines& lines) {
    if (!Loaded(f)) return;
    for (std::size_t i = 0; i < f.recorded.Count(); ++i) {
        const FrameIntervals& v = f.recorded.Intervals(i);
        if (v.count == 0) continue;
        char digits[32];
        std::snprintf(digits, sizeof digits, "%.1f", v.SpreadMs());
        std::string spread = digits;
        std::replace(spread.begin(), spread.end(), '.', ',');  // a decimal comma, as on screen
        const std::string label = f.recorded.Count() == 1 ? "" : ", ligne " + std::to_string(i + 1);
        lines.emplace_back("intervalles entre trames" + label,
                           "min " + std::to_string(v.minMs) + " ms · médiane " +
                               MsText(v.MedianMs()) + " · max " + std::to_string(v.maxMs) +
                               " ms · écart type " + spread + " ms (" + std::to_string(v.count) +
                               (v.count == 1 ? " intervalle)" : " intervalles)"));
    }
}

void AddState(const CommandLineFile& f, InfoLines& lines) {
    // The fault itself goes to standard error.
    if (!FileSound(f)) {
        lines.emplace_back("état", FileUnreadable(f) ? "illisible" : "endommagé");
    } else if (f.kind == FileKind::Journal && !f.journal.closed) {
        lines.emplace_back("état", "bon, capture non fermée (en cours ou interrompue)");
    } else {
        lines.emplace_back("état", "bon");
    }
}

using InfoLine = void (*)(const CommandLineFile& f, InfoLines& lines);
const InfoLine kInfoLines[] = {AddFormat, AddMode,      AddStart,  AddDuration,  AddRecords,
                               AddLines,  AddUniverses, AddEvents, AddIntervals, AddState};

}  // namespace

int RunInfo(const std::vector<std::string>& args, const CommandOutput& io) {
    if (!FilesOnly(args, io, "tavrel info FICHIER…")) return kExitUsage;
    int code = kExitOk;
    for (std::size_t i = 0; i < args.size(); ++i) {
        CommandLineFile file;
        ReadNamedFile(file, args[i]);
        InfoLines lines;
        for (InfoLine add : kInfoLines) add(file, lines);
        std::string text = i > 0 ? "\n" : "";
        text.append(args[i]).append("\n");
        for (const auto& [label, value] : lines)
            text.append("  ").append(label).append(" : ").append(value).append("\n");
        io.Print(text);
        if (FileSound(file)) continue;
        io.Complain(FileFaultText(file));
        code = kExitBadFile;
    }
    return code;
}

}  // namespace tavrel
