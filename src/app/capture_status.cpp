#include "app/capture_status.h"

#include <memory>
#include <string>
#include <vector>

#include "app/program.h"

namespace tavrel {

namespace {

// The source of one line of the connected set: line 1's widget reads through the connection,
// every other widget through a port of its own, each universe through its own source.
DmxSource* LineSource(Program& p, const ConnectedLine& line, bool first) {
    if (line.kind == ConnectedLine::Kind::OlaUniverse) return line.universe;
    if (first) {
        p.widgetSource.ReadOnThread(p.readOnThread);
        return &p.widgetSource;
    }
    auto port = std::make_unique<WidgetPort>();
    port->handle = line.handle;
    if (const InterfaceRecord* record = InterfaceRecordAt(p, line.entry)) {
        port->description = record->description;
        port->serialNumber = record->serialNumber;
    }
    p.moreWidgets.push_back(std::make_unique<WidgetSource>(p.driver, std::move(port), p.ticks));
    p.moreWidgets.back()->ReadOnThread(p.readOnThread);
    return p.moreWidgets.back().get();
}

}  // namespace

std::optional<std::vector<DmxSource*>> GivenSources(const Program& p) {
    // A test or a benchmark that put a source of its own first keeps the sources it gave.
    if (!p.sources.empty() && !p.sources.front()->OfConnectedSet()) return std::nullopt;
    std::vector<DmxSource*> given;
    for (DmxSource* source : p.sources)
        if (!source->OfConnectedSet()) given.push_back(source);
    return given;
}

void FillSources(Program& p) {
    if (const auto given = GivenSources(p)) MakeSources(p, *given);
}

void MakeSources(Program& p, const std::vector<DmxSource*>& given) {
    p.sources.clear();
    p.moreWidgets.clear();
    const std::vector<ConnectedLine> lines = ConnectedLines(p);
    for (std::size_t i = 0; i < lines.size(); ++i)
        p.sources.push_back(LineSource(p, lines[i], i == 0));
    // Connected by no Connection of the user's (the selection probed held): the selection alone.
    if (p.sources.empty())
        p.sources.push_back(p.ola.active ? static_cast<DmxSource*>(&p.olaSource) : &p.widgetSource);
    p.sources.insert(p.sources.end(), given.begin(), given.end());
}

bool RefuseWithoutInterface(Program& p) {
    if (!ConnectedLines(p).empty() || SelectedInterfaceConnected(p) == 1) {
        FillSources(p);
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
