// Identifiers of the windows' controls: one numbering for both windows, since control events
// are dispatched by number alone.
#pragma once

namespace tavrel {

// MainWindow
inline constexpr int kMainPanel = 0;
inline constexpr int kModeLabel = 1;
inline constexpr int kEntryLabel = 2;
inline constexpr int kElapsedLabel = 3;
inline constexpr int kFrameCountLabel = 4;
inline constexpr int kGraphView = 5;
inline constexpr int kLevelBarBase = 14;      // + cell 0 to 47
inline constexpr int kChannelLabelBase = 62;  // + cell
inline constexpr int kLevelLabelBase = 110;   // + cell
inline constexpr int kBankCells = 48;

// InterfaceWindow
inline constexpr int kInterfaceList = 6;
inline constexpr int kFirmwareLabel = 7;
inline constexpr int kSerialLabel = 8;
inline constexpr int kConnectionLabel = 9;
inline constexpr int kCloseButton = 10;
inline constexpr int kConnectButton = 11;
inline constexpr int kDisconnectButton = 12;
inline constexpr int kPurgeButton = 13;

// Tabs of MainPanel
inline constexpr int kGraphTab = 0;
inline constexpr int kBankTab = 1;

inline constexpr int kGraphWidth = 900;
inline constexpr int kGraphHeight = 550;

}  // namespace tavrel
