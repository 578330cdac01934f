// A program bound to the simulated widgets, with a fake Gui and a hand-set tick counter.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "app/interface_commands.h"
#include "app/program.h"
#include "interface/interface_table.h"
#include "platform/vocabulary.h"
#include "tests/support/fake_gui.h"
#include "tests/support/sim.h"

namespace tavrel::test {

class ProgramTest : public ::testing::Test {
  protected:
    FakeGui gui;
    ManualTickCounter ticks;
    std::unique_ptr<Program> program;
    SimControl& sim = Sim();

    void SetUp() override {
        sim.Quiet();
        program = std::make_unique<Program>(gui, ticks);
        program->driver.path = kSimPath;
        program->receiveBuffer.assign(kReceiveBufferSize, 0);
        ASSERT_EQ(LoadDriver(program->driver), 1);
    }
    void TearDown() override { UnloadDriver(program->driver); }

    Program& P() { return *program; }
    // Lists the widgets, selects `index` and connects it, as the interface window would.
    void Connect(int index = 0) {
        ListInterfaces(P());
        CommandSelectInterface(P(), index);
        CommandConnect(P());
        ASSERT_EQ(SelectedInterfaceConnected(P()), 1);
    }
};

}  // namespace tavrel::test
