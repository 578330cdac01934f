// The figures of one benchmark run, kept as numbers and written as JSON when the program is given
// `--json FILE`: {"bench": NAME, "figures": [{"name", "value", "unit", "detail"}, ...]}.
// scripts/bench builds its table from these files.
#pragma once

#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <utility>
#include <vector>

namespace tavrel::bench {

struct Figure {
    std::string name;  // what was measured, the same text in every run
    double value = 0;
    std::string unit;
    std::string detail;  // optional: conditions, target, counts behind the value
};

class FigureSet {
  public:
    explicit FigureSet(std::string bench) : bench_(std::move(bench)) {}

    void Add(std::string name, double value, std::string unit, std::string detail = "") {
        figures_.push_back({std::move(name), value, std::move(unit), std::move(detail)});
    }
    const std::vector<Figure>& figures() const { return figures_; }

    // Takes `--json FILE` out of argv, so that the program's own parsing never sees it. False
    // when `--json` comes without a file.
    bool TakeJsonOption(int& argc, char** argv) {
        int kept = 1;
        for (int i = 1; i < argc; ++i) {
            if (std::strcmp(argv[i], "--json") != 0) {
                argv[kept++] = argv[i];
                continue;
            }
            if (i + 1 >= argc) return false;
            path_ = argv[++i];
        }
        argc = kept;
        argv[argc] = nullptr;
        return true;
    }

    // Writes the file if `--json` was given, under a temporary name first so that a reader
    // never sees half a file. False, with a message, when it cannot be written.
    bool Write() const {
        if (path_.empty()) return true;
        const std::string temporary = path_ + ".tmp";
        std::FILE* out = std::fopen(temporary.c_str(), "w");
        if (out == nullptr) return Failed();
        std::string text = "{\"bench\": " + Quoted(bench_) + ", \"figures\": [";
        for (std::size_t i = 0; i < figures_.size(); ++i) {
            const Figure& f = figures_[i];
            text += (i == 0 ? "\n  " : ",\n  ");
            text += "{\"name\": " + Quoted(f.name) + ", \"value\": " + Number(f.value) +
                    ", \"unit\": " + Quoted(f.unit) + ", \"detail\": " + Quoted(f.detail) + "}";
        }
        text += "\n]}\n";
        const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
        if (std::fclose(out) != 0 || !written || std::rename(temporary.c_str(), path_.c_str()))
            return Failed();
        return true;
    }

  private:
    bool Failed() const {
        std::fprintf(stderr, "%s: cannot write %s\n", bench_.c_str(), path_.c_str());
        return false;
    }

    static std::string Number(double value) {
        if (!std::isfinite(value)) return "null";  // JSON has no NaN or infinity
        char text[32];
        std::snprintf(text, sizeof text, "%.10g", value);
        return text;
    }

    static std::string Quoted(const std::string& text) {
        std::string out = "\"";
        for (unsigned char c : text) {
            if (c == '"' || c == '\\') {
                out += '\\';
                out += static_cast<char>(c);
            } else if (c < 0x20) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04x", c);
                out += escape;
            } else {
                out += static_cast<char>(c);
            }
        }
        return out + "\"";
    }

    std::string bench_;
    std::string path_;
    std::vector<Figure> figures_;
};

// A benchmark's main: runs its body and turns an exception that escapes it into a message and
// exit code 1.
inline int RunCatching(int (*run)(int, char**), int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}

}  // namespace tavrel::bench
