// The table of attached devices, the user's selection and the handle all widget traffic uses.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "interface/d2xx.h"

namespace tavrel {

struct Program;

struct InterfaceRecord {
    std::string serialNumber;
    std::string description;
    FT_HANDLE handle = nullptr;
    std::uint8_t connected = 0;
};

inline constexpr int kInterfaceRecords = 18;
using InterfaceTableType = std::array<InterfaceRecord, kInterfaceRecords>;

void ListInterfaces(Program& p);
int ProbeConnection(Program& p, std::int32_t index);
void SelectInterface(Program& p, std::int32_t index);
void ConnectSelected(Program& p);
void DisconnectSelected(Program& p);
void PurgeActive(Program& p);
int SelectedInterfaceConnected(const Program& p);
// The record of a listed index (the table grows past 18 devices), or null.
const InterfaceRecord* InterfaceRecordAt(const Program& p, std::int32_t index);

}  // namespace tavrel
