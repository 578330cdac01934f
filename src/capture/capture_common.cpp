// The connection guard, status texts and message receive shared by the capture modes.
#include <string>

#include "app/program.h"
#include "capture/capture_loop.h"
#include "display/controls.h"
#include "interface/framing.h"
#include "interface/interface_table.h"

namespace tavrel {

bool RefuseWithoutInterface(Program& p) {
    if (SelectedInterfaceConnected(p) == 1) return false;
    p.gui.ShowMessage("Erreur", "Interface Non connecté", MessageButtons::Ok);
    return true;
}

std::int32_t ElapsedSince(Program& p, CaptureClock& clock) {
    return clock.Elapsed(p.ticks.Now());
}

void ShowElapsed(Program& p, std::int32_t elapsedMs) {
    p.gui.SetText(kElapsedLabel, std::to_string(elapsedMs) + "ms");
}

void ShowMessageCount(Program& p, std::int32_t messageCount) {
    p.gui.SetText(kFrameCountLabel, std::to_string(messageCount) + " trames");
}

void ShowMemoryFull(Program& p) {
    p.gui.ShowMessage("Erreur", "Mémoire pleine, enregistrement arrêté", MessageButtons::Ok);
}

std::int32_t ReceiveLabel(Program& p, int label) {
    return ReceiveWidgetMessage(p.driver, p.activeHandle, label, p.receiveBuffer.data(),
                                p.receiveBuffer.size(), 0);
}

}  // namespace tavrel
