// The Qt 6 Widgets adapter of the toolkit port.
#pragma once

#include <memory>

#include "platform/gui.h"

namespace tavrel {

// Owns the QApplication, Qt's French translation and the adapter. Create one per process.
class QtSession {
  public:
    QtSession(int& argc, char** argv);
    ~QtSession();
    QtSession(const QtSession&) = delete;
    QtSession& operator=(const QtSession&) = delete;
    Gui& gui();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tavrel
