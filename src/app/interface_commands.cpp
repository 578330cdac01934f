#include "app/interface_commands.h"

#include <optional>

#include "app/capture_status.h"
#include "app/capture_watch.h"
#include "app/health_texts.h"
#include "app/program.h"
#include "app/start_line.h"
#include "display/interface_window.h"
#include "interface/ola/ola_source.h"

namespace tavrel {

namespace {

// Why the last Connection failed, or that the connected widget went, under the buttons and on
// the health line until the user acts; "" when the user did.
void SetReason(Program& p, const std::string& reason) {
    p.connectionReason = reason;
    ShowConnectionReason(p, reason);
}

// Where the connection's state is shown, an empty list says why it is empty. The widget's own
// serial number and firmware show while it is connected, and the health line says which it is.
void ShowConnectionState(Program& p, bool connected) {
    const char* text = "Connecté";
    if (!connected)
        text = p.interfaceCount < 1 && p.ola.universes.empty() && !SelectionAway(p)
                   ? "Aucune interface détectée"
                   : "Déconnecté";
    p.gui.SetText(kConnectionLabel, text);
    const std::string refused = OlaRefusedListingText(p.ola);
    p.gui.SetText(kOlaStateLabel, refused.empty() ? OlaStateText(p.ola) : refused);
    if (const OlaUniverseInfo* universe = OlaUniverseAt(p, p.selectedInterface)) {
        // What fits beside the captions: where olad answers, and how it merges the universe.
        p.gui.SetText(kSerialValueLabel, OlaAddressText(p.ola, *universe));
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

// The list again when the set may have changed: its marks say which entries are connected. With
// one line at most nothing is marked, and the list is left as it is.
void MarkConnectedEntries(Program& p) {
    const std::size_t lines = ConnectedLines(p).size();
    if (lines > 1 || p.markedLines > 1) FillInterfaceList(p, p);
    p.markedLines = lines;
}

void ShowInvalidSelection(Program& p) {
    p.gui.ShowMessage("ERREUR", "Interface Invalide...!", MessageButtons::Ok);
}

// The widgets held, in the connected set or selected: their being pulled out must be seen even
// while the window is hidden.
std::size_t WidgetsHeld(const Program& p) {
    std::size_t held = 0;
    for (const ConnectedLine& line : ConnectedLines(p))
        if (line.kind == ConnectedLine::Kind::Widget) ++held;
    if (held == 0 && OlaUniverseAt(p, p.selectedInterface) == nullptr &&
        SelectedInterfaceConnected(p) == 1)
        held = 1;
    return held;
}

bool WidgetHeld(const Program& p) {
    return WidgetsHeld(p) > 0;
}

}  // namespace

std::string OpenFailureText(const OpenFailure& failure) {
    switch (failure.reason) {
        case OpenFailureReason::AccessDenied:
            return "Accès refusé à " + failure.path +
                   " : ajoutez votre compte au groupe dialout, puis reconnectez-vous";
        case OpenFailureReason::Busy:
            return "Interface occupée par un autre programme";
        case OpenFailureReason::Gone:
            return "Interface introuvable : a-t-elle été débranchée ?";
        case OpenFailureReason::TooManyLines:
            return std::to_string(kMostLines) + " lignes au plus : déconnectez-en une d'abord";
        case OpenFailureReason::Unknown:
            break;
    }
    return "Ouverture refusée par le pilote (code " + std::to_string(failure.status) + ")";
}

void CommandInterface(Program& p) {
    SetReason(p, "");
    ListInterfaces(p);
    ListOlaUniverses(p);
    FillInterfaceList(p, p);
    p.gui.ListSelect(kInterfaceList, SelectedEntry(p));
    ShowConnectionState(p, ProbeConnection(p, p.selectedInterface) == 1);
    ShowInterfaceWindow(p);
    FollowPlugsAgain(p);
}

void CommandDevicesChanged(Program& p) {
    // Queued before the window was hidden and the widget let go.
    if (!p.interfaceWindowShown && !WidgetHeld(p) && !WaitsForWidget(p)) return;
    const std::size_t held = WidgetsHeld(p);
    RelistInterfaces(p);
    FillInterfaceList(p, p);
    ShowConnectionState(p, ProbeConnection(p, p.selectedInterface) == 1);
    // The reason shown stays; a connected widget pulled out gives one.
    if (WidgetsHeld(p) < held) SetReason(p, kUnpluggedText);
    ShowIdleHealth(p);
    ConnectWanted(p);  // the line named at start, back or there at last
    FollowPlugsAgain(p);
}

void FollowPlugsAgain(Program& p) {
    const bool watched = p.interfaceWindowShown || WidgetHeld(p) || WaitsForWidget(p);
    p.gui.WatchDescriptor(kDeviceListWatch, watched ? DeviceListFd(p.driver) : -1);
    p.gui.WatchDescriptor(kConnectRetryWatch, p.connectRetry.Fd());
    p.gui.WatchDescriptor(kHeldUniverseWatch, HeldUniverseCheckFd(p));
}

void CommandSelectInterface(Program& p, std::int32_t index) {
    SetReason(p, "");
    ShowConnectionState(p, SelectInterface(p, index) == 1);
}

void CommandConnect(Program& p) {
    switch (ConnectSelected(p)) {
        case SelectionOutcome::InvalidSelection:
            ShowInvalidSelection(p);
            break;
        case SelectionOutcome::Failed:
            // The label keeps what it said; the reason gets lines of its own.
            SetReason(p, OlaUniverseAt(p, p.selectedInterface) != nullptr
                             ? OlaRefusalText(p.ola)
                             : OpenFailureText(p.openFailure));
            ShowIdleHealth(p);
            break;
        case SelectionOutcome::Done:
            SetReason(p, "");
            IdentifySelected(p, p.ticks);
            MarkConnectedEntries(p);
            ShowConnectionState(p, true);
            break;
    }
    FollowPlugsAgain(p);
}

void CommandDisconnect(Program& p) {
    // A universe let go takes its source with it: the sources are made again at once.
    const auto given = GivenSources(p);
    if (DisconnectSelected(p) == SelectionOutcome::InvalidSelection) {
        ShowInvalidSelection(p);
        return;
    }
    if (given) MakeSources(p, *given);
    SetReason(p, "");
    MarkConnectedEntries(p);
    ShowConnectionState(p, false);
    FollowPlugsAgain(p);
}

void CommandPurge(Program& p) {
    if (PurgeActive(p) == SelectionOutcome::InvalidSelection) ShowInvalidSelection(p);
}

void CommandAddOlad(Program& p) {
    const std::optional<std::string> text =
        p.gui.AskText("Ajouter olad", "Adresse d'olad (a.b.c.d:port) :", "");
    if (!text) return;
    if (!AddOlaAddress(p, *text)) {
        SetReason(p, ParseOlaAddress(*text) ? "olad " + *text + " est déjà dans la liste"
                                            : "Adresse d'olad invalide : " + *text);
        return;
    }
    CommandInterface(p);  // lists every olad's universes again, the new one's with them
}

}  // namespace tavrel
