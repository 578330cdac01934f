// What the views say after a file command: the opened recording on the "Univers" tab, the
// file's name in the window's title, a written file confirmed in the health line, and the
// folder the next dialog starts in.
#pragma once

#include <cstdint>
#include <string>

namespace tavrel {

struct Program;

inline constexpr const char* kPlainTitle = "Tavrel";
inline constexpr int kConfirmationMs = 5000;

// After Ouvrir: the recording now in memory, read from `path`.
void ShowOpenedFile(Program& p, const std::string& path);
// After Enregistrer sous ("Enregistré") or Exporter ("Exporté"): the file at `path` is written.
void ConfirmWrittenFile(Program& p, const char* done, const std::string& path, bool names);
// A capture starts: when it makes a new recording, the title no longer names a file.
void ForgetFileOfRecording(Program& p);

// "512 octets", "12,3 ko", "13,3 Mo", "2,1 Go": decimal units, one decimal, rounded down.
std::string FileSizeText(std::uintmax_t bytes);

}  // namespace tavrel
