// Program start-up: state, driver binding, welcome question, windows, then the idle loop.
#pragma once

#include <cstddef>

namespace tavrel {

struct Program;

// Runs the whole program; leaves only through EndProgram (a ProgramEnded exception).
[[noreturn]] void RunProgram(Program& p);
// RunProgram with the end caught: the exit code.
int RunToEnd(Program& p);

// Default budget of the recording: three quarters of physical memory.
std::size_t DefaultLogBudget();

}  // namespace tavrel
