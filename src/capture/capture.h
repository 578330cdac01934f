// The three capture modes and the commands that start them.
#pragma once

namespace tavrel {

struct Program;

// S, R and E from the idle loop: each refuses without a connected interface.
void CommandRawRecording(Program& p);
void CommandListen(Program& p);
void CommandListenAndRecord(Program& p);

}  // namespace tavrel
