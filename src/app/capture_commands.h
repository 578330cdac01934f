// The commands S, R and E: each refuses without a connected interface, then runs its mode as a
// loop nested in the idle loop, one GUI event and one widget message per turn.
#pragma once

namespace tavrel {

struct Program;

void CommandRawRecording(Program& p);
void CommandListen(Program& p);
void CommandListenAndRecord(Program& p);

// The modes' own loops; each returns when its stop key (or Escape) is pressed, or when the
// recording's memory is full. The main window's close request ends the program from inside; the
// interface window's only hides it.
// `mode`: the mode label while it runs (the watch runs S under its own name).
void RunRawRecording(Program& p, const char* mode = "Enregistrement Brut");
void RunListen(Program& p);
// `full`: no memory was had for the recording's lines, and the mode stops before its loop.
void RunListenAndRecord(Program& p, bool full = false);

}  // namespace tavrel
