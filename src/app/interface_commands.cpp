#include "app/interface_commands.h"

#include "app/capture_watch.h"
#include "app/health_texts.h"
#include "app/program.h"
#include "display/interface_window.h"

namespace tavrel {

namespace {

// Where the connection's state is shown, an empty list says why it is empty. The widget's own
// serial number and firmware show while it is connected, and the health line says which it is.
void ShowConnectionState(Program& p, bool connected) {
    const char* text = "Connecté";
    if (!connected)
        text = p.interfaceCount < 1 && p.ola.universes.empty() ? "Aucune interface détectée"
                                                               : "Déconnecté";
    p.gui.SetText(kConnectionLabel, text);
    p.gui.SetText(kOlaStateLabel, OlaStateText(p.ola));
    if (const OlaUniverseInfo* universe = OlaUniverseAt(p, p.selectedInterface)) {
        // What fits beside the captions: where olad answers, and how it merges the universe.
        p.gui.SetText(kSerialValueLabel, p.ola.setting.address.Text());
        p.gui.SetText(kFirmwareValueLabel, std::string("fusion ") + universe->MergeModeText());
        ShowIdleHealth(p);
        return;
    }
    const WidgetIdentity identity = SelectedIdentity(p);
    p.gui.SetText(kSerialValueLabel, identity.serialNumber);
    p.gui.SetText(kFirmwareValueLabel, identity.hasFirmware ? FirmwareText(identity.firmwareMajor,
                                                                           identity.firmwareMinor)
                                                            : std::string());
    ShowIdleHealth(p);
}

void ShowInvalidSelection(Program& p) {
    p.gui.ShowMessage("ERREUR", "Interface Invalide...!", MessageButtons::Ok);
}

}  // namespace

void CommandInterface(Program& p) {
    ListInterfaces(p);
    ListOlaUniverses(p);
    FillInterfaceList(p, p);
    p.gui.ListSelect(kInterfaceList, p.selectedInterface);
    ShowConnectionState(p, ProbeConnection(p, p.selectedInterface) == 1);
    ShowInterfaceWindow(p);
}

void CommandSelectInterface(Program& p, std::int32_t index) {
    ShowConnectionState(p, SelectInterface(p, index) == 1);
}

void CommandConnect(Program& p) {
    switch (ConnectSelected(p)) {
        case SelectionOutcome::InvalidSelection:
            ShowInvalidSelection(p);
            break;
        case SelectionOutcome::Failed:
            break;  // shows nothing: the label keeps what it said
        case SelectionOutcome::Done:
            IdentifySelected(p, p.ticks);
            ShowConnectionState(p, true);
            break;
    }
}

void CommandDisconnect(Program& p) {
    if (DisconnectSelected(p) == SelectionOutcome::InvalidSelection) {
        ShowInvalidSelection(p);
        return;
    }
    ShowConnectionState(p, false);
}

void CommandPurge(Program& p) {
    if (PurgeActive(p) == SelectionOutcome::InvalidSelection) ShowInvalidSelection(p);
}

}  // namespace tavrel
