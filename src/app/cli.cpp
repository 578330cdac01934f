#include "app/cli.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "app/cli_commands.h"
#include "app/cli_files.h"
#include "app/startup.h"

namespace tavrel {

namespace {

struct FileCommand {
    const char* name;
    int (*run)(const std::vector<std::string>& args, const CommandOutput& io);
};

const FileCommand kCommands[] = {{"info", RunInfo}, {"verify", RunVerify}, {"export", RunExport}};

// Bytes to a descriptor, gathered up to `block` bytes: an export to standard output writes many
// rows, while a message or a file's lines are best seen at once (a block of 1).
class DescriptorSink final : public ByteSink {
  public:
    DescriptorSink(int fd, std::size_t block) : fd_(fd), block_(block) {}
    DescriptorSink(const DescriptorSink&) = delete;
    DescriptorSink& operator=(const DescriptorSink&) = delete;
    ~DescriptorSink() override { Flush(); }
    bool Write(const void* data, std::size_t size) override {
        if (failed_) return false;
        if (buffer_.size() + size > block_ && !Flush()) return false;
        buffer_.append(static_cast<const char*>(data), size);
        return buffer_.size() < block_ || Flush();
    }
    bool Flush() {
        std::size_t done = 0;
        while (!failed_ && done < buffer_.size()) {
            const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
            if (n < 0 && errno == EINTR) continue;
            failed_ = n <= 0;
            if (n > 0) done += static_cast<std::size_t>(n);
        }
        buffer_.clear();
        return !failed_;
    }

  private:
    int fd_;
    std::size_t block_;
    std::string buffer_;
    bool failed_ = false;
};

// Says the file is good, or what is wrong with it; its exit code.
int VerifyOne(const std::string& path, const CommandOutput& io) {
    CommandLineFile file;
    ReadNamedFile(file, path);
    if (!FileSound(file)) {
        io.Complain(FileFaultText(file));
        return kExitBadFile;
    }
    const std::size_t lines = file.recorded.Count();
    io.Print(path + " : bon, " + std::to_string(RecordCount(file.recorded)) + " enregistrements" +
             (lines > 1 ? " en " + std::to_string(lines) + " lignes" : "") + "\n");
    return kExitOk;
}

}  // namespace

void CommandOutput::Complain(const std::string& text) const {
    const std::string line = "tavrel : " + text + "\n";
    err.Write(line.data(), line.size());
}

void ReadNamedFile(CommandLineFile& file, const std::string& path) {
    file.path = path;
    ReadCommandLineFile(file, DefaultLogBudget());
}

bool FilesOnly(const std::vector<std::string>& args, const CommandOutput& io, const char* usage) {
    const auto option = std::find_if(
        args.begin(), args.end(), [](const std::string& a) { return a.size() > 1 && a[0] == '-'; });
    if (!args.empty() && option == args.end()) return true;
    if (option != args.end()) io.Complain("option inconnue : " + *option);
    io.Complain(std::string("usage : ") + usage);
    return false;
}

bool IsFileCommand(const std::string& word) {
    return std::any_of(std::begin(kCommands), std::end(kCommands),
                       [&](const FileCommand& c) { return word == c.name; });
}

int RunFileCommand(const std::vector<std::string>& args, ByteSink& out, ByteSink& err) {
    const CommandOutput io{out, err};
    for (const FileCommand& c : kCommands)
        if (!args.empty() && args[0] == c.name)
            return c.run(std::vector<std::string>(args.begin() + 1, args.end()), io);
    io.Complain("commande inconnue (tavrel --help)");
    return kExitUsage;
}

int RunFileCommand(const std::vector<std::string>& args) {
    const bool exporting = !args.empty() && args[0] == "export";
    DescriptorSink out(STDOUT_FILENO, exporting ? 64 * 1024 : 1);
    DescriptorSink err(STDERR_FILENO, 1);
    int code = RunFileCommand(args, out, err);
    // What is still gathered must reach standard output for the export to be whole.
    if (!out.Flush() && code == kExitOk) {
        const std::string text = "tavrel : Erreur d'écriture : sortie standard\n";
        err.Write(text.data(), text.size());
        code = kExitWriteFailed;
    }
    return code;
}

int RunVerify(const std::vector<std::string>& args, const CommandOutput& io) {
    if (!FilesOnly(args, io, "tavrel verify FICHIER…")) return kExitUsage;
    int code = kExitOk;
    for (const std::string& path : args)
        if (VerifyOne(path, io) != kExitOk) code = kExitBadFile;
    return code;
}

std::string FileCommandsHelp() {
    return "\n"
           "Commands on files, with no window (recordings, journals, OLA show files):\n"
           "  tavrel info FILE...         Format, mode, start, duration, records, lines,\n"
           "                              events, frame intervals and state of each file.\n"
           "  tavrel verify FILE...       Checks every checksum of each file; exit code 1 when\n"
           "                              one is damaged, naming what is wrong.\n"
           "  tavrel export " +
           ExportOptionsText() +
           " FILE OUT\n"
           "                              Writes FILE as Fichier > Exporter does; OUT '-' is\n"
           "                              standard output.\n"
           "  Exit codes: 0 done, 1 a file unreadable or damaged, 2 a wrong command line,\n"
           "  3 the export could not be written.\n";
}

}  // namespace tavrel
