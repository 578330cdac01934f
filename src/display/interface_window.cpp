#include "display/interface_window.h"

#include <string>

namespace tavrel {

namespace {
Placement At(int x, int y, int w, int h) {
    return {InterfaceWindowId, -1, -1, {x, y, w, h}};
}

// The reason's lines sit below "Fermer", clear of the Part's controls, in a band the window
// grows by.
constexpr int kReasonTop = 245;
constexpr int kReasonLineHeight = 18;
constexpr int kReasonLineChars = 34;  // what 230 pixels hold of the label font
// Then the line on OLA's daemon.
constexpr int kOlaStateTop = kReasonTop + kConnectionReasonLines * kReasonLineHeight;
constexpr int kWindowHeight = kOlaStateTop + 20 + 6;

// Characters, not bytes: "é" counts once.
std::size_t Characters(const std::string& text) {
    std::size_t n = 0;
    for (unsigned char c : text) n += (c & 0xC0) != 0x80;
    return n;
}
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
        for (int line = 0; line < kConnectionReasonLines; ++line)
            gui.AddLabel({kConnectionReasonLabel + line,
                          At(10, kReasonTop + line * kReasonLineHeight, 230, kReasonLineHeight),
                          ""});
        gui.AddLabel({kOlaStateLabel, At(10, kOlaStateTop, 235, 20), ""});
    }
    gui.ShowWindow(InterfaceWindowId, false);
}

void FillInterfaceList(View& v, const Connection& c) {
    Gui& gui = v.gui;
    gui.ListClear(kInterfaceList);
    bool listed = false;
    for (std::int32_t i = 0; i < c.interfaceCount; ++i) {
        const InterfaceRecord* record = InterfaceRecordAt(c, i);
        if (record == nullptr) break;  // never beyond the records there are
        gui.ListAppend(kInterfaceList, "N°" + std::to_string(i) + "-" + record->description + "-" +
                                           record->serialNumber);
        listed = true;
    }
    // OLA's universes after the widgets: entry interfaceCount + k is universe k.
    for (const OlaUniverseInfo& universe : c.ola.universes) {
        gui.ListAppend(kInterfaceList, OlaEntryText(universe));
        listed = true;
    }
    if (!listed) return;
    gui.ListSelect(kInterfaceList, c.selectedInterface);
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
    if (o.client && o.client->State() == OlaState::Running)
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

std::vector<std::string> ReasonLines(const std::string& text, std::size_t width,
                                     std::size_t lines) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size() && out.size() + 1 < lines) {
        if (Characters(text.substr(start)) <= width) break;
        // The last space that leaves the line within the width; a word longer than the line
        // (a long path) stands alone on its line.
        std::size_t cut = std::string::npos;
        for (std::size_t at = text.find(' ', start); at != std::string::npos;
             at = text.find(' ', at + 1)) {
            if (Characters(text.substr(start, at - start)) > width && cut != std::string::npos)
                break;
            cut = at;
            if (Characters(text.substr(start, at - start)) > width) break;
        }
        if (cut == std::string::npos) break;
        out.push_back(text.substr(start, cut - start));
        start = cut + 1;
    }
    if (start < text.size()) out.push_back(text.substr(start));
    return out;
}

void ShowConnectionReason(View& v, const std::string& text) {
    const std::vector<std::string> lines =
        ReasonLines(text, kReasonLineChars, kConnectionReasonLines);
    for (int line = 0; line < kConnectionReasonLines; ++line) {
        const auto at = static_cast<std::size_t>(line);
        v.gui.SetText(kConnectionReasonLabel + line, at < lines.size() ? lines[at] : "");
    }
}

}  // namespace tavrel
