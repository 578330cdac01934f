// Program start-up: state, driver binding, welcome question, windows, then the idle loop.
#pragma once

#include <cstddef>

namespace tavrel {

struct Program;

// The buffers, table, log and geometry values of a new program, before the driver is bound.
void InitialiseState(Program& p);
// Runs the whole program; leaves only through EndProgram (a ProgramEnded exception).
[[noreturn]] void RunProgram(Program& p);
// RunProgram with the end caught: the exit code.
int RunToEnd(Program& p);

// Default budget of the recording: three quarters of physical memory.
std::size_t DefaultLogBudget();

}  // namespace tavrel
