#include "interface/interface_table.h"

#include <cstring>

#include "app/program.h"
#include "display/interface_window.h"

namespace tavrel {

namespace {

// Records 0 to 17 are the table; devices listed beyond them grow it in `extraInterfaces`.
// A negative or unlisted index has no record.
InterfaceRecord* RecordAt(Program& p, std::int32_t index) {
    if (index < 0) return nullptr;
    if (index < kInterfaceRecords) return &p.InterfaceTable[static_cast<std::size_t>(index)];
    auto extra = static_cast<std::size_t>(index - kInterfaceRecords);
    return extra < p.extraInterfaces.size() ? &p.extraInterfaces[extra] : nullptr;
}

void ShowInvalidInterface(Program& p) {
    p.gui.ShowMessage("ERREUR", "Interface Invalide...!", MessageButtons::Ok);
}

void SetConnectionLabel(Program& p, bool connected) {
    p.gui.SetText(kConnectionLabel, connected ? "Connecté" : "Déconnecté");
}

}  // namespace

const InterfaceRecord* InterfaceRecordAt(const Program& p, std::int32_t index) {
    return RecordAt(const_cast<Program&>(p), index);
}

void ListInterfaces(Program& p) {
    const DriverEntryPoints& e = p.driver.entry;
    std::uint32_t count = 0;
    if (e.ListDevices(&count, nullptr, kListNumberOnly) != 0) return;
    // An impossible count from a broken driver is not allowed to eat the memory.
    constexpr std::uint32_t kMostListed = 4096;
    auto reported = static_cast<std::int32_t>(count > kMostListed ? kMostListed : count);
    p.interfaceCount = reported;
    if (reported < 1) return;
    if (reported > kInterfaceRecords &&
        p.extraInterfaces.size() < static_cast<std::size_t>(reported - kInterfaceRecords)) {
        p.extraInterfaces.resize(static_cast<std::size_t>(reported - kInterfaceRecords));
    }
    char block[kListTextBlock + 1];
    for (std::int32_t i = 0; i < reported; ++i) {
        InterfaceRecord& record = *RecordAt(p, i);
        void* index = reinterpret_cast<void*>(static_cast<std::uintptr_t>(i));
        // A driver that forgets the NUL must not make us read past the block.
        std::memset(block, 0, sizeof block);
        if (e.ListDevices(index, block, kListByIndexDescription) == 0) record.description = block;
        std::memset(block, 0, sizeof block);
        if (e.ListDevices(index, block, kListByIndexSerial) == 0) record.serialNumber = block;
    }
}

int ProbeConnection(Program& p, std::int32_t index) {
    InterfaceRecord* record = RecordAt(p, index);
    if (record == nullptr) {
        // No record to probe (no selection): nothing is touched but the active handle.
        p.activeHandle = nullptr;
        return 0;
    }
    if (PurgeBuffers(p.driver, record->handle) != 0) {
        // Forgotten without a close: the device is gone or was never held.
        p.activeHandle = nullptr;
        record->handle = nullptr;
        record->connected = 0;
        return 0;
    }
    p.activeHandle = record->handle;
    record->connected = 1;
    return 1;
}

void SelectInterface(Program& p, std::int32_t index) {
    p.selectedInterface = index;
    SetConnectionLabel(p, ProbeConnection(p, index) == 1);
}

void ConnectSelected(Program& p) {
    InterfaceRecord* record = RecordAt(p, p.selectedInterface);
    if (p.selectedInterface < 0) {
        ShowInvalidInterface(p);
        return;
    }
    if (record == nullptr) return;  // nothing listed there: like a failed open
    if (OpenBySerial(p.driver, record->serialNumber.c_str(), &p.activeHandle) != 1) return;
    record->connected = 1;
    record->handle = p.activeHandle;
    SetConnectionLabel(p, true);
}

void DisconnectSelected(Program& p) {
    if (p.selectedInterface < 0) {
        ShowInvalidInterface(p);
        return;
    }
    CloseInterface(p.driver, p.activeHandle);  // a failed close still clears the record
    p.activeHandle = nullptr;
    if (InterfaceRecord* record = RecordAt(p, p.selectedInterface)) {
        record->connected = 0;
        record->handle = nullptr;
    }
    SetConnectionLabel(p, false);
}

void PurgeActive(Program& p) {
    if (p.selectedInterface < 0) {
        ShowInvalidInterface(p);
        return;
    }
    PurgeBuffers(p.driver, p.activeHandle);
}

int SelectedInterfaceConnected(const Program& p) {
    const InterfaceRecord* record = InterfaceRecordAt(p, p.selectedInterface);
    return record != nullptr && record->connected == 1 ? 1 : 0;
}

}  // namespace tavrel
