// The one loop of S, R and E: each turn takes one GUI event and one delivery from each source,
// hands them to the mode's steps, runs the capture hook, refreshes the health line and the
// overview, and sleeps on every source's descriptor when nothing was found.
#pragma once

#include <cstddef>
#include <cstdint>

#include "capture/capture.h"

namespace tavrel {

struct Program;

// What a capture does besides taking deliveries, called with the program's state: once when it
// starts, once a turn, once when it ends (the capture's records are all in the frame log then).
class CaptureHook {
  public:
    virtual ~CaptureHook() = default;
    virtual void Started(const Program& p) = 0;
    virtual void Turn(const Program& p) = 0;
    virtual void Ended(const Program& p) = 0;
    // Read after each turn: true ends the capture (a watch whose line went away).
    virtual bool EndsCapture() const { return false; }
};

// The steps that differ per mode.
class CaptureSteps {
  public:
    virtual ~CaptureSteps() = default;
    // A frame or a change delivered by `source`, the recording's line `line`: what the mode
    // made of it.
    virtual Receipt Take(std::size_t line, DmxSource& source, Delivery delivery) = 0;
    // A command of the user's during the capture; true when it stops the capture.
    virtual bool Command(int command) = 0;
    // A click on a control of the program's windows.
    virtual void Control(int /*id*/) {}
};

// Runs turns over the program's sources until a command stops the capture or the memory is
// full (`full`: before the first turn). `feedsFrames`: the health line follows frames (S)
// rather than changes. The main window's close request ends the program from inside; the
// interface window's only hides it.
void RunCapture(Program& p, CaptureSteps& steps, bool feedsFrames, bool full = false);

}  // namespace tavrel
