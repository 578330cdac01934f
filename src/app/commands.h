// Command numbers, the keyboard shortcuts that carry them, the numeric entry and the idle loop.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/gui.h"

namespace tavrel {

struct Program;

enum CommandId : int {
    kCmdDigit0 = 0,  // 0 to 9: the digits
    kCmdDecimalPoint = 10,
    kCmdBackspace = 11,
    kCmdEscape = 12,
    kCmdEnter = 13,
    kCmdRawRecording = 14,  // S
    kCmdTimeStart = 15,     // D
    kCmdTimeEnd = 16,       // F
    kCmdLevelMax = 17,      // H
    kCmdLevelMin = 18,      // B
    kCmdGraph = 19,         // A
    kCmdListen = 20,        // R
    kCmdListenRecord = 21,  // E
    kCmdInterface = 22,
    kCmdQuit = 23,
    kCmdAbout = 24,
    kCmdHelp = 25,
};

inline bool IsDigitCommand(int command) {
    return command >= 0 && command <= 9;
}

// The 32 plain-key shortcuts, as Windows virtual-key codes.
const std::vector<Shortcut>& CommandShortcuts();
void InstallCommandShortcuts(Program& p, int window);

// The digits read left to right as a wrapping signed 32-bit number; empty reads as 0.
std::int32_t EntryValue(const std::string& entryText);

// Appends the digit of a digit command and shows the entry.
void AppendEntryDigit(Program& p, int command);
// Empties the entry and shows it.
void ClearEntry(Program& p);

// Waits for events one at a time and routes them; returns on a close request.
void RunIdleLoop(Program& p);
void HandleIdleControl(Program& p, int control);
void HandleIdleCommand(Program& p, int command);

}  // namespace tavrel
