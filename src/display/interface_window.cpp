#include "display/interface_window.h"

#include <algorithm>
#include <string>
#include <vector>

namespace tavrel {

namespace {
Placement At(int x, int y, int w, int h) {
    return {InterfaceWindowId, -1, -1, {x, y, w, h}};
}

// The reason's lines sit below "Fermer", clear of the Part's controls, in a band the window
// grows by: five lines hold the reasons the program gives, a path of 60 characters included.
constexpr int kReasonTop = 245;
constexpr int kReasonHeight = 76;
// Then the line on OLA's daemon.
constexpr int kOlaStateTop = kReasonTop + kReasonHeight;
constexpr int kWindowHeight = kOlaStateTop + 20 + 6;
}  // namespace

void OpenInterfaceWindow(View& v, const Connection& c) {
    Gui& gui = v.gui;
    if (gui.OpenWindow({InterfaceWindowId, "Interface DMX", 250, kWindowHeight, false, false})) {
        gui.AddList({kInterfaceList, At(10, 10, 200, 80)});
        FillInterfaceList(v, c);
        gui.AddLabel({kFirmwareLabel, At(10, 70, 150, 20), "Firmware:"});
        gui.AddLabel({kSerialLabel, At(10, 40, 150, 20), "N° de série:"});
        gui.AddLabel({kConnectionLabel, At(10, 100, 150, 20), ""});
        // The widget's own answers, clear of the captions' text (about 70 pixels wide).
        gui.AddLabel({kSerialValueLabel, At(130, 40, 110, 20), ""});
        gui.AddLabel({kFirmwareValueLabel, At(130, 70, 110, 20), ""});
        gui.AddButton({kConnectButton, At(50, 130, 100, 20), "Connection"});
        gui.AddButton({kDisconnectButton, At(50, 160, 100, 20), "Deconnection"});
        gui.AddButton({kPurgeButton, At(50, 190, 100, 20), "Purge"});
        gui.AddButton({kCloseButton, At(50, 220, 50, 20), "Fermer"});
        gui.AddButton({kAddOladButton, At(110, 220, 130, 20), "Ajouter olad…"});
        gui.AddLabel({kConnectionReasonLabel, At(10, kReasonTop, 230, kReasonHeight), "",
                      TextAlign::Left, false, std::nullopt, std::nullopt, true});
        gui.AddLabel({kOlaStateLabel, At(10, kOlaStateTop, 235, 20), ""});
    }
    gui.ShowWindow(InterfaceWindowId, false);
}

std::string LineMark(std::size_t line) {
    return "[L" + std::to_string(line + 1) + "] ";
}

void FillInterfaceList(View& v, const Connection& c) {
    Gui& gui = v.gui;
    gui.ListClear(kInterfaceList);
    // With several lines connected, each connected entry starts with its line's mark; one line
    // alone is shown as it always was.
    const std::vector<ConnectedLine> lines = ConnectedLines(c);
    auto mark = [&](std::int32_t entry) {
        if (lines.size() < 2) return std::string();
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (lines[i].entry == entry) return LineMark(i);
        return std::string();
    };
    bool listed = false;
    for (std::int32_t i = 0; i < c.interfaceCount; ++i) {
        const InterfaceRecord* record = InterfaceRecordAt(c, i);
        if (record == nullptr) break;  // never beyond the records there are
        gui.ListAppend(kInterfaceList, mark(i) + "N°" + std::to_string(i) + "-" +
                                           record->description + "-" + record->serialNumber);
        listed = true;
    }
    // OLA's universes after the widgets: entry interfaceCount + k is universe k.
    std::int32_t entry = std::max(c.interfaceCount, 0);
    for (const OlaUniverseInfo& universe : c.ola.universes) {
        gui.ListAppend(kInterfaceList, mark(entry++) + OlaEntryText(c.ola, universe));
        listed = true;
    }
    // The selected widget that was pulled out, after them all: said away, and still selected.
    if (SelectionAway(c)) {
        gui.ListAppend(kInterfaceList, AwayEntryText(c.awayInterface));
        listed = true;
    }
    if (!listed) return;
    gui.ListSelect(kInterfaceList, SelectedEntry(c));
}

std::string AwayEntryText(const InterfaceRecord& record) {
    return record.description + "-" + record.serialNumber + " (débranchée)";
}

std::string OlaStateText(const OlaUniverses& o) {
    switch (o.state) {
        case OlaState::NotRunning:
        case OlaState::NoAnswer:
        case OlaState::Lost:
            return "OLA ne répond pas (olad n'est pas lancé)";
        case OlaState::Running:
            return o.universes.empty() ? "OLA : aucun univers" : "";
        case OlaState::Unavailable:
            break;
    }
    return "";
}

std::string OlaRefusalText(const OlaUniverses& o) {
    if (std::ranges::any_of(
            o.clients, [](const auto& client) { return client->State() == OlaState::Running; }))
        return "olad n'a pas donné l'univers : est-il toujours là ?";
    return "OLA ne répond pas (olad n'est pas lancé)";
}

void ShowInterfaceWindow(View& v) {
    v.interfaceWindowShown = true;
    v.gui.ShowWindow(InterfaceWindowId, true);
    v.gui.ActivateWindow(InterfaceWindowId);
    v.gui.KeepOnTop(InterfaceWindowId);
}

void HideInterfaceWindow(View& v) {
    v.interfaceWindowShown = false;
    v.gui.ShowWindow(InterfaceWindowId, false);
    v.gui.WatchDescriptor(kDeviceListWatch, -1);  // hidden, it lists again when next shown
}

void ShowConnectionReason(View& v, const std::string& text) {
    v.gui.SetText(kConnectionReasonLabel, text);
}

}  // namespace tavrel
