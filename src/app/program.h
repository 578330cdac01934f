// All program-wide state, created once by the entry point and passed by reference.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "capture/frame_log.h"
#include "interface/driver.h"
#include "interface/framing.h"
#include "interface/interface_table.h"
#include "platform/gui.h"
#include "platform/image.h"
#include "platform/tick.h"

namespace tavrel {

inline constexpr std::size_t kReceiveBufferSize = 1024;

struct Program {
    Program(Gui& g, TickCounter& t) : gui(g), ticks(t) {}
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    Gui& gui;
    TickCounter& ticks;
    Driver driver;

    std::int32_t selectedInterface = 0;
    std::int32_t interfaceCount = 0;
    FT_HANDLE activeHandle = nullptr;
    InterfaceTableType InterfaceTable{};
    // Devices listed beyond the table's records: shown in the list, never opened.
    std::vector<InterfaceRecord> extraInterfaces;
    std::vector<std::uint8_t> receiveBuffer;
    ReceiveState receiveState;
    tavrel::FrameLog FrameLog;
    std::string entryText;
    std::int32_t viewFirstChannel = 1;
    std::int32_t graphChannel = 1;
    std::int32_t graphTimeStart = 0;
    std::int32_t graphTimeEnd = 0;
    std::int32_t graphLevelMin = 0;
    std::int32_t graphLevelMax = 255;
    std::int32_t barWidth = 0;
    std::int32_t rowHeight = 0;
    Image GraphImage;
    bool windowsOpen = false;
};

// Thrown by EndProgram and caught only by the entry point (or a test): unwinds every nested
// loop without returning to EndProgram's caller.
struct ProgramEnded {
    int exitCode = 0;
};

// Releases what the program holds and ends the run with exit code 0; never returns.
[[noreturn]] void EndProgram(Program& p);

}  // namespace tavrel
