// Pieces shared by the fuzz targets of the program: the fuzzer's input (fuzz_input.h) and a
// program bound to the simulated widgets through its own driver binding.
#pragma once

#include "app/program.h"
#include "interface/interface_table.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/support/fake_gui.h"
#include "tests/support/sim.h"

namespace tavrel::fuzz {

// Binds the program to the simulator the way start-up does (dlopen by path); 1 on success.
inline int BindSimulator(Program& p) {
    p.driver.path = test::kSimPath;
    p.receiveBuffer.assign(kReceiveBufferSize, 0);
    return LoadDriver(p.driver);
}

// Lists the widgets, selects `index` and connects it, as the interface window would.
inline bool ConnectWidget(Program& p, int index) {
    ListInterfaces(p);
    SelectInterface(p, index);
    ConnectSelected(p);
    return SelectedInterfaceConnected(p) == 1;
}

}  // namespace tavrel::fuzz
