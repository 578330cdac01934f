#include "display/interface_window.h"

#include <string>

#include "app/program.h"

namespace tavrel {

namespace {
Placement At(int x, int y, int w, int h) {
    return {InterfaceWindowId, -1, -1, {x, y, w, h}};
}
}  // namespace

void OpenInterfaceWindow(Program& p) {
    Gui& gui = p.gui;
    if (gui.OpenWindow({InterfaceWindowId, "Interface DMX", 250, 250, false, false})) {
        gui.AddList({kInterfaceList, At(10, 10, 200, 80)});
        FillInterfaceList(p);
        gui.AddLabel({kFirmwareLabel, At(10, 70, 150, 20), "Firmware:"});
        gui.AddLabel({kSerialLabel, At(10, 40, 150, 20), "N° de série:"});
        gui.AddLabel({kConnectionLabel, At(10, 100, 150, 20), ""});
        gui.AddButton({kConnectButton, At(50, 130, 100, 20), "Connection"});
        gui.AddButton({kDisconnectButton, At(50, 160, 100, 20), "Deconnection"});
        gui.AddButton({kPurgeButton, At(50, 190, 100, 20), "Purge"});
        gui.AddButton({kCloseButton, At(50, 220, 50, 20), "Fermer"});
    }
    gui.ShowWindow(InterfaceWindowId, false);
}

void FillInterfaceList(Program& p) {
    Gui& gui = p.gui;
    gui.ListClear(kInterfaceList);
    if (p.interfaceCount < 1) return;
    for (std::int32_t i = 0; i < p.interfaceCount; ++i) {
        const InterfaceRecord* record = InterfaceRecordAt(p, i);
        if (record == nullptr) break;  // never beyond the records there are
        gui.ListAppend(kInterfaceList, "N°" + std::to_string(i) + "-" + record->description + "-" +
                                           record->serialNumber);
    }
    gui.ListSelect(kInterfaceList, p.selectedInterface);
}

void ShowInterfaceWindow(Program& p) {
    ListInterfaces(p);
    FillInterfaceList(p);
    p.gui.ListSelect(kInterfaceList, p.selectedInterface);
    bool connected = ProbeConnection(p, p.selectedInterface) == 1;
    p.gui.SetText(kConnectionLabel, connected ? "Connecté" : "Déconnecté");
    p.gui.ShowWindow(InterfaceWindowId, true);
    p.gui.ActivateWindow(InterfaceWindowId);
    p.gui.KeepOnTop(InterfaceWindowId);
}

void HideInterfaceWindow(Program& p) {
    p.gui.ShowWindow(InterfaceWindowId, false);
}

}  // namespace tavrel
