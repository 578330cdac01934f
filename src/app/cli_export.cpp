// tavrel export: a file's recording, every line of it, written as Fichier > Exporter writes it,
// through the same exports and, for a file, the same safe writer; "-" is standard output. Each
// kind of export is one entry of kExportKinds.
#include <sys/stat.h>

#include <algorithm>

#include "app/cli.h"
#include "app/cli_commands.h"
#include "app/cli_files.h"
#include "app/file_commands.h"
#include "recording/export.h"

namespace tavrel {

namespace {

struct ExportKind {
    const char* option;
    FileResult (*write)(CommandLineFile& file, ByteSink& out);
};

// Every line of the file, each line's frames named by the universe it came from, as the menu
// names them.
template <ExportFormat format>
FileResult WriteLines(CommandLineFile& f, ByteSink& out) {
    const std::vector<ExportLine> lines = LinesToExport(f.recorded);
    return ExportLines(lines, format, out);
}

const ExportKind kExportKinds[] = {
    {"--csv", WriteLines<ExportFormat::Csv>},
    {"--changes", WriteLines<ExportFormat::CsvChanges>},
    {"--show", WriteLines<ExportFormat::OlaShow>},
    // The lines' events, as the menu's "CSV des événements": the header alone when none had any.
    {"--events", WriteLines<ExportFormat::CsvEvents>},
};

struct ExportArguments {
    const ExportKind* kind = nullptr;
    std::vector<std::string> files;  // the file read, then where to write
};

// The kind and the two files, in any order; "--" ends the options. False once it said why.
bool ParseExport(const std::vector<std::string>& args, ExportArguments& parsed,
                 const CommandOutput& io) {
    bool options = true;
    for (const std::string& a : args) {
        if (options && a == "--") {
            options = false;
        } else if (options && a.size() > 1 && a[0] == '-') {
            const auto* kind = std::find_if(std::begin(kExportKinds), std::end(kExportKinds),
                                            [&](const ExportKind& k) { return a == k.option; });
            if (kind == std::end(kExportKinds) || parsed.kind != nullptr) {
                io.Complain((kind == std::end(kExportKinds) ? "option inconnue : "
                                                            : "une seule sorte d'export : ") +
                            a);
                return false;
            }
            parsed.kind = kind;
        } else {
            parsed.files.push_back(a);
        }
    }
    if (parsed.kind != nullptr && parsed.files.size() == 2) return true;
    if (parsed.kind == nullptr) io.Complain("sorte d'export à choisir : " + ExportOptionsText());
    io.Complain("usage : tavrel export " + ExportOptionsText() + " FICHIER SORTIE");
    return false;
}

// Writing over the file read would lose the recording it holds.
bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa {};
    struct stat sb {};
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

}  // namespace

std::string ExportOptionsText() {
    std::string text;
    for (const ExportKind& k : kExportKinds)
        text += (text.empty() ? "" : "|") + std::string(k.option);
    return text;
}

int RunExport(const std::vector<std::string>& args, const CommandOutput& io) {
    ExportArguments parsed;
    if (!ParseExport(args, parsed, io)) return kExitUsage;
    const std::string& in = parsed.files[0];
    const std::string& out = parsed.files[1];
    if (out != "-" && SameFile(in, out)) {
        io.Complain("Le fichier de sortie est le fichier lu : " + out);
        return kExitUsage;
    }
    CommandLineFile file;
    ReadNamedFile(file, in);
    if (!file.result.ok()) {
        io.Complain(FileFaultText(file));
        return kExitBadFile;
    }
    // A damaged journal gives its good blocks, as when the program opens it.
    if (!FileSound(file)) io.Complain("attention : " + FileFaultText(file));
    if (RecordCount(file.recorded) == 0) {
        io.Complain("Aucun enregistrement à sauvegarder : " + in);
        return kExitBadFile;
    }
    if (out == "-") {
        const FileResult r = parsed.kind->write(file, io.out);
        if (r.ok()) return kExitOk;
        io.Complain(FileFailureText(r, "sortie standard"));
        return kExitWriteFailed;
    }
    const FileResult r = WriteFileSafely(
        out, FileOps::System(), [&](ByteSink& sink) { return parsed.kind->write(file, sink); });
    if (r.ok()) return kExitOk;
    io.Complain(FileFailureText(r, out));
    return kExitWriteFailed;
}

}  // namespace tavrel
