// The "Fichier" menu: opening a recording or an OLA show file, saving the recording in Tavrel's
// own format and exporting it for other tools, with the dialogs, progress and messages they use.
// The entries act in the idle loop only: the capture loops ignore them.
#pragma once

#include <cstdint>
#include <string>

#include "platform/gui.h"
#include "recording/export.h"
#include "recording/file_result.h"
#include "recording/show_file.h"

namespace tavrel {

struct Program;

// The menu, put at the left of the menu bar, before "Configuration".
Menu FileMenu();

void CommandOpen(Program& p);
void CommandSaveAs(Program& p);
void CommandExport(Program& p);
// "Enregistrements récents…": the journaled captures, newest first; the one chosen is opened.
void CommandRecentRecordings(Program& p);
// Opens a recording, a show file or a journal as Ouvrir opens the one chosen.
void OpenRecordingFile(Program& p, const std::string& path);
// Opens a journal as Ouvrir opens a file.
void OpenJournaledRecording(Program& p, const std::string& path);

// "tavrel-YYYY-MM-DD-HHMMSS" of the recording's start in local time; of the present when the
// start is not known.
std::string DefaultFileName(std::int64_t startUtcMs);
// The export chosen: an extension that names one format decides, else the kind of file chosen.
ExportFormat ExportFormatFor(const std::string& path, int filter);
// The system's reason in French for the common errno values, else systemText (strerror's).
std::string SystemErrorText(int systemError, const std::string& systemText);
// A show file of more universes than lines: how many were opened, how many frames were not.
std::string SkippedUniversesText(const ShowSummary& summary);
// The French text of a failure, naming the problem and the file.
std::string FileFailureText(const FileResult& result, const std::string& path);

}  // namespace tavrel
