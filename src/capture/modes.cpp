// Placeholder until the capture modes exist: the commands only check the connection.
#include "app/program.h"
#include "capture/capture.h"

namespace tavrel {

namespace {
bool RefuseWithoutInterface(Program& p) {
    if (SelectedInterfaceConnected(p) == 1) return false;
    p.gui.ShowMessage("Erreur", "Interface Non connecté", MessageButtons::Ok);
    return true;
}
}  // namespace

void CommandRawRecording(Program& p) { RefuseWithoutInterface(p); }
void CommandListen(Program& p) { RefuseWithoutInterface(p); }
void CommandListenAndRecord(Program& p) { RefuseWithoutInterface(p); }

}  // namespace tavrel
