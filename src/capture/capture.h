// The three capture modes and the commands that start them.
#pragma once

#include <cstdint>

namespace tavrel {

struct Program;

// S, R and E from the idle loop: each refuses without a connected interface.
void CommandRawRecording(Program& p);
void CommandListen(Program& p);
void CommandListenAndRecord(Program& p);

// The modes' own loops; each returns when its stop key (or Escape) is pressed, or when the
// recording's memory is full. A close request ends the program from inside.
void RunRawRecording(Program& p);
void RunListen(Program& p);
void RunListenAndRecord(Program& p);

// 1 when bit `bit` (0 = least significant) of `value` is set, else 0.
int TestBit(int value, int bit);

}  // namespace tavrel
