// Program start-up: state, driver binding, welcome question, windows, then the idle loop.
#pragma once

#include <cstddef>
#include <string>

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

// The driver library a --driver choice names, for a program in `programDir`: "sim" and "serial"
// are our own libraries, beside the program or, installed, in ../lib/tavrel; anything else is a
// file name handed to dlopen as it is.
std::string DriverPath(const std::string& programDir, const std::string& choice);

}  // namespace tavrel
