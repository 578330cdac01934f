// The fixed texts of the program: welcome question, help and about.
#pragma once

#include <string>

namespace tavrel {

struct Program;

std::string WelcomeText();
std::string HelpText();
std::string AboutText();
void ShowHelp(Program& p);
void ShowAbout(Program& p);

}  // namespace tavrel
