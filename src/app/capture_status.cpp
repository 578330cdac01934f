#include "app/capture_status.h"

#include <string>

#include "app/program.h"

namespace tavrel {

bool RefuseWithoutInterface(Program& p) {
    if (SelectedInterfaceConnected(p) == 1) {
        // The selection is the first source, the widget or an OLA universe (unless a test or a
        // benchmark put a source of its own there).
        if (!p.sources.empty() &&
            (p.sources.front() == &p.widgetSource || p.sources.front() == &p.olaSource)) {
            p.sources.front() =
                p.ola.active ? static_cast<DmxSource*>(&p.olaSource) : &p.widgetSource;
        }
        return false;
    }
    p.gui.ShowMessage("Erreur", "Interface Non connecté", MessageButtons::Ok);
    return true;
}

void ShowProgress(Program& p, std::int32_t elapsedMs, std::int32_t messageCount) {
    p.gui.SetText(kElapsedLabel, std::to_string(elapsedMs) + "ms");
    p.gui.SetText(kFrameCountLabel, std::to_string(messageCount) + " trames");
}

void ShowMemoryFull(Program& p) {
    p.gui.ShowMessage("Erreur", "Mémoire pleine, enregistrement arrêté", MessageButtons::Ok);
}

}  // namespace tavrel
