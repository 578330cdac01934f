#include "interface/interface_table.h"

#include <algorithm>
#include <cstring>

namespace tavrel {

namespace {

// Records 0 to 17 are the table; devices listed beyond them grow it in `extraInterfaces`.
// A negative or unlisted index has no record.
InterfaceRecord* RecordAt(Connection& c, std::int32_t index) {
    if (index < 0) return nullptr;
    if (index < kInterfaceRecords) return &c.InterfaceTable[static_cast<std::size_t>(index)];
    auto extra = static_cast<std::size_t>(index - kInterfaceRecords);
    return extra < c.extraInterfaces.size() ? &c.extraInterfaces[extra] : nullptr;
}

}  // namespace

const InterfaceRecord* InterfaceRecordAt(const Connection& c, std::int32_t index) {
    return RecordAt(const_cast<Connection&>(c), index);
}

bool SelectionAway(const Connection& c) {
    return c.selectedInterface < 0 && !c.awayInterface.serialNumber.empty();
}

std::int32_t AwayEntry(const Connection& c) {
    if (!SelectionAway(c)) return -1;
    return std::max(c.interfaceCount, 0) + static_cast<std::int32_t>(c.ola.universes.size());
}

std::int32_t SelectedEntry(const Connection& c) {
    return SelectionAway(c) ? AwayEntry(c) : c.selectedInterface;
}

void ListInterfaces(Connection& c) {
    const DriverEntryPoints& e = c.driver.entry;
    std::uint32_t count = 0;
    if (e.ListDevices(&count, nullptr, kListNumberOnly) != 0) return;
    // An impossible count from a broken driver is not allowed to eat the memory.
    constexpr std::uint32_t kMostListed = 4096;
    auto reported = static_cast<std::int32_t>(count > kMostListed ? kMostListed : count);
    c.interfaceCount = reported;
    if (reported < 1) return;
    if (reported > kInterfaceRecords &&
        c.extraInterfaces.size() < static_cast<std::size_t>(reported - kInterfaceRecords)) {
        c.extraInterfaces.resize(static_cast<std::size_t>(reported - kInterfaceRecords));
    }
    char block[kListTextBlock + 1];
    for (std::int32_t i = 0; i < reported; ++i) {
        InterfaceRecord& record = *RecordAt(c, i);
        void* index = reinterpret_cast<void*>(static_cast<std::uintptr_t>(i));
        // A driver that forgets the NUL must not make us read past the block.
        std::memset(block, 0, sizeof block);
        if (e.ListDevices(index, block, kListByIndexDescription) == 0) record.description = block;
        std::memset(block, 0, sizeof block);
        if (e.ListDevices(index, block, kListByIndexSerial) == 0) record.serialNumber = block;
    }
}

void RelistInterfaces(Connection& c) {
    struct Held {
        std::string serialNumber;
        FT_HANDLE handle;
        std::uint8_t connected;
        WidgetIdentity identity;
        std::uint32_t connectedOrder;
    };
    std::vector<Held> held;
    const std::int32_t records =
        kInterfaceRecords + static_cast<std::int32_t>(c.extraInterfaces.size());
    const InterfaceRecord* selected = RecordAt(c, c.selectedInterface);
    const bool hadSelection = selected != nullptr && c.selectedInterface < c.interfaceCount;
    const std::string selectedSerial = hadSelection ? selected->serialNumber : c.followedSerial;
    const std::string selectedDescription = hadSelection ? selected->description : "";
    // A selected OLA universe stays selected: its entry moves with the widgets listed before it.
    const std::int32_t olaEntry = OlaUniverseAt(c, c.selectedInterface) != nullptr
                                      ? c.selectedInterface - std::max(c.interfaceCount, 0)
                                      : -1;
    for (std::int32_t i = 0; i < records; ++i) {
        InterfaceRecord& r = *RecordAt(c, i);
        if (r.handle != nullptr || r.connected != 0)
            held.push_back({r.serialNumber, r.handle, r.connected, r.identity, r.connectedOrder});
        r.handle = nullptr;
        r.connected = 0;
        r.identity = {};
        r.connectedOrder = 0;
    }
    ListInterfaces(c);
    // The first listed record of a serial number not yet given back.
    std::vector<bool> taken(static_cast<std::size_t>(std::max(c.interfaceCount, 0)), false);
    auto place = [&](const std::string& serial) -> std::int32_t {
        for (std::int32_t i = 0; i < c.interfaceCount; ++i) {
            InterfaceRecord* r = RecordAt(c, i);
            if (r == nullptr) break;
            if (!taken[static_cast<std::size_t>(i)] && r->serialNumber == serial) return i;
        }
        return -1;
    };
    for (const Held& h : held) {
        const std::int32_t at = place(h.serialNumber);
        if (at < 0) {
            // Gone: its handle is of no more use.
            if (h.handle != nullptr) CloseInterface(c.driver, h.handle);
            if (c.activeHandle == h.handle) c.activeHandle = nullptr;
            continue;
        }
        taken[static_cast<std::size_t>(at)] = true;
        InterfaceRecord& r = *RecordAt(c, at);
        r.handle = h.handle;
        r.connected = h.connected;
        r.identity = h.identity;
        r.connectedOrder = h.connectedOrder;
    }
    if (!selectedSerial.empty()) {
        std::int32_t at = -1;
        for (std::int32_t i = 0; i < c.interfaceCount && at < 0; ++i)
            if (const InterfaceRecord* r = RecordAt(c, i);
                r != nullptr && r->serialNumber == selectedSerial)
                at = i;
        // A selection whose widget left is cleared, the widget shown away; back, it is selected
        // again.
        if (hadSelection || at >= 0) c.selectedInterface = at;
        if (at >= 0) c.awayInterface = {};
        if (hadSelection && at < 0) c.awayInterface = {selectedSerial, selectedDescription};
        c.followedSerial = selectedSerial;
    }
    if (olaEntry >= 0) c.selectedInterface = std::max(c.interfaceCount, 0) + olaEntry;
}

int ProbeConnection(Connection& c, std::int32_t index) {
    c.ola.active = false;
    if (OlaUniverseAt(c, index) != nullptr) {
        c.activeHandle = nullptr;
        return ProbeOla(c, index);
    }
    InterfaceRecord* record = RecordAt(c, index);
    if (record == nullptr) {
        // No record to probe (no selection): nothing is touched but the active handle.
        c.activeHandle = nullptr;
        return 0;
    }
    if (PurgeBuffers(c.driver, record->handle) != 0) {
        // Forgotten without a close: the device is gone or was never held.
        c.activeHandle = nullptr;
        record->handle = nullptr;
        record->connected = 0;
        record->identity = {};
        record->connectedOrder = 0;
        return 0;
    }
    c.activeHandle = record->handle;
    record->connected = 1;
    return 1;
}

int SelectInterface(Connection& c, std::int32_t index) {
    if (index >= 0 && index == AwayEntry(c)) {
        c.activeHandle = nullptr;  // still away: nothing to probe
        return 0;
    }
    c.awayInterface = {};
    c.selectedInterface = index;
    return ProbeConnection(c, index);
}

SelectionOutcome ConnectSelected(Connection& c) {
    if (SelectionAway(c)) {
        c.openFailure = {OpenFailureReason::Gone, 0, {}};
        return SelectionOutcome::Failed;
    }
    if (c.selectedInterface < 0) return SelectionOutcome::InvalidSelection;
    const bool joins = LineOfEntry(c, c.selectedInterface) < 0;
    if (joins && ConnectedLines(c).size() >= kMostLines) {
        c.openFailure = {OpenFailureReason::TooManyLines, 0, {}};
        return SelectionOutcome::Failed;
    }
    if (OlaUniverseAt(c, c.selectedInterface) != nullptr) {
        if (!ConnectOla(c, c.selectedInterface)) return SelectionOutcome::Failed;
        c.activeHandle = nullptr;  // the universe is the source now
        OlaUniverseSource* line = OlaLineOf(c, *OlaUniverseAt(c, c.selectedInterface));
        if (line != nullptr && (joins || line->ConnectedOrder() == 0))
            line->SetConnectedOrder(++c.connectSequence);
        return SelectionOutcome::Done;
    }
    InterfaceRecord* record = RecordAt(c, c.selectedInterface);
    // Nothing listed there fails like an open the driver refuses, of a device that is not there.
    if (record == nullptr) {
        c.openFailure = {OpenFailureReason::Gone, 0, {}};
        return SelectionOutcome::Failed;
    }
    if (OpenBySerial(c.driver, record->serialNumber.c_str(), &c.activeHandle, &c.openFailure) != 1)
        return SelectionOutcome::Failed;
    record->connected = 1;
    record->handle = c.activeHandle;
    if (joins || record->connectedOrder == 0) record->connectedOrder = ++c.connectSequence;
    return SelectionOutcome::Done;
}

SelectionOutcome DisconnectSelected(Connection& c) {
    if (SelectionAway(c)) return SelectionOutcome::Done;  // closed when it went
    if (c.selectedInterface < 0) return SelectionOutcome::InvalidSelection;
    if (OlaUniverseAt(c, c.selectedInterface) != nullptr) {
        DisconnectOla(c);  // its line goes with its source
        return SelectionOutcome::Done;
    }
    CloseInterface(c.driver, c.activeHandle);  // a failed close still clears the record
    c.activeHandle = nullptr;
    if (InterfaceRecord* record = RecordAt(c, c.selectedInterface)) {
        record->connected = 0;
        record->handle = nullptr;
        record->identity = {};
        record->connectedOrder = 0;
    }
    return SelectionOutcome::Done;
}

SelectionOutcome PurgeActive(Connection& c) {
    if (SelectionAway(c)) return SelectionOutcome::Done;  // nothing held to purge
    if (c.selectedInterface < 0) return SelectionOutcome::InvalidSelection;
    if (c.ola.active) {
        PurgeOla(c);
        return SelectionOutcome::Done;
    }
    PurgeReceive(c.driver, c.activeHandle, c.receiveState);  // its result changes nothing
    return SelectionOutcome::Done;
}

WidgetIdentity IdentifySelected(Connection& c, TickCounter& ticks) {
    InterfaceRecord* record = RecordAt(c, c.selectedInterface);
    if (record == nullptr || OlaUniverseAt(c, c.selectedInterface) != nullptr) return {};
    record->identity = AskWidgetIdentity(c.driver, c.activeHandle, c.receiveState, ticks);
    return record->identity;
}

WidgetIdentity SelectedIdentity(const Connection& c) {
    if (OlaUniverseAt(c, c.selectedInterface) != nullptr) return {};
    const InterfaceRecord* record = InterfaceRecordAt(c, c.selectedInterface);
    if (record == nullptr || record->connected != 1) return {};
    return record->identity;
}

int SelectedInterfaceConnected(const Connection& c) {
    if (const OlaUniverseInfo* universe = OlaUniverseAt(c, c.selectedInterface))
        return c.ola.active && c.ola.connectedUniverse == universe->id ? 1 : 0;
    const InterfaceRecord* record = InterfaceRecordAt(c, c.selectedInterface);
    return record != nullptr && record->connected == 1 ? 1 : 0;
}

std::vector<ConnectedLine> ConnectedLines(const Connection& c) {
    std::vector<ConnectedLine> lines;
    const std::int32_t records =
        kInterfaceRecords + static_cast<std::int32_t>(c.extraInterfaces.size());
    for (std::int32_t i = 0; i < std::min(records, c.interfaceCount); ++i) {
        const InterfaceRecord* r = InterfaceRecordAt(c, i);
        if (r != nullptr && r->connected == 1 && r->handle != nullptr)
            lines.push_back({ConnectedLine::Kind::Widget, i, r->connectedOrder, r->handle});
    }
    for (const auto& universe : c.ola.lines)
        if (universe->ConnectedOrder() > 0)
            lines.push_back({ConnectedLine::Kind::OlaUniverse, OlaEntryOf(c, *universe),
                             universe->ConnectedOrder(), nullptr, universe.get()});
    std::stable_sort(
        lines.begin(), lines.end(),
        [](const ConnectedLine& a, const ConnectedLine& b) { return a.order < b.order; });
    if (lines.size() > kMostLines) lines.resize(kMostLines);
    return lines;
}

std::int32_t LineOfEntry(const Connection& c, std::int32_t entry) {
    if (entry < 0) return -1;
    const std::vector<ConnectedLine> lines = ConnectedLines(c);
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].entry == entry) return static_cast<std::int32_t>(i);
    return -1;
}

void ForgetGoneWidget(Connection& c, std::int32_t entry) {
    InterfaceRecord* record = RecordAt(c, entry);
    if (record == nullptr || record->handle == nullptr) return;
    if (PurgeBuffers(c.driver, record->handle) == 0) return;  // still there after all
    if (c.activeHandle == record->handle) c.activeHandle = nullptr;
    record->handle = nullptr;
    record->connected = 0;
    record->identity = {};
    record->connectedOrder = 0;
}

FT_HANDLE FirstLineHandle(const Connection& c) {
    const std::vector<ConnectedLine> lines = ConnectedLines(c);
    if (!lines.empty() && lines.front().kind == ConnectedLine::Kind::Widget)
        return lines.front().handle;
    return c.activeHandle;
}

}  // namespace tavrel
