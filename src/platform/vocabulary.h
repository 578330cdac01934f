// The numbers every layer speaks in: windows, commands, controls and tabs. Events carry them
// and controls are addressed by them, so they are defined once, below everything that uses them.
#pragma once

namespace tavrel {

// Top-level windows.
enum WindowId : int { MainWindowId = 1, InterfaceWindowId = 2 };

// Commands, from keyboard shortcuts and menu entries.
enum CommandId : int {
    kCmdDigit0 = 0,  // 0 to 9: the digits
    kCmdDecimalPoint = 10,
    kCmdBackspace = 11,
    kCmdEscape = 12,
    kCmdEnter = 13,
    kCmdRawRecording = 14,  // S
    kCmdTimeStart = 15,     // D
    kCmdTimeEnd = 16,       // F
    kCmdLevelMax = 17,      // H
    kCmdLevelMin = 18,      // B
    kCmdGraph = 19,         // A
    kCmdListen = 20,        // R
    kCmdListenRecord = 21,  // E
    kCmdInterface = 22,
    kCmdQuit = 23,
    kCmdAbout = 24,
    kCmdHelp = 25,
    kCmdOpen = 26,    // "Fichier", "Ouvrir…"
    kCmdSaveAs = 27,  // "Fichier", "Enregistrer sous…"
    kCmdExport = 28,  // "Fichier", "Exporter…"
    // How the "Univers" cells print their levels: N goes to the next way, the view's menu
    // picks one.
    kCmdUniverseNumbers = 29,  // N
    kCmdUniverseDecimal = 30,
    kCmdUniversePercent = 31,
    kCmdUniverseHex = 32,
    kCmdRecent = 33,  // "Fichier", "Enregistrements récents…"
    // The "Univers" flicker finder: M takes the levels as reference, or clears the one taken;
    // the view's menu does either.
    kCmdUniverseReference = 34,  // M
    kCmdUniverseTakeReference = 35,
    kCmdUniverseClearReference = 36,
    // The watch: W starts or stops it, "Fichier", "Surveillance…" sets it and starts it.
    kCmdWatch = 37,          // W
    kCmdWatchSettings = 38,  // "Fichier", "Surveillance…"
    kCmdWatchMoments = 39,   // "Fichier", "Moments de la surveillance…"
};

inline bool IsDigitCommand(int command) {
    return command >= 0 && command <= 9;
}

// Controls: one numbering for both windows, since control events are dispatched by number alone.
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
// Beyond the first numbering (0 to 157): the line's health, the universe overview.
inline constexpr int kHealthLabel = 158;
inline constexpr int kUniverseView = 161;

// InterfaceWindow
inline constexpr int kInterfaceList = 6;
inline constexpr int kFirmwareLabel = 7;
inline constexpr int kSerialLabel = 8;
inline constexpr int kConnectionLabel = 9;
inline constexpr int kCloseButton = 10;
inline constexpr int kConnectButton = 11;
inline constexpr int kDisconnectButton = 12;
inline constexpr int kPurgeButton = 13;
// The widget's own serial number and firmware version, right of their captions.
inline constexpr int kSerialValueLabel = 159;
inline constexpr int kFirmwareValueLabel = 160;
// Why the last Connection failed, below the buttons, on as many lines as it takes.
inline constexpr int kConnectionReasonLabel = 166;  // 168 is free
// "Ajouter olad…": another olad's universes in the list.
inline constexpr int kAddOladButton = 167;
// Not a control: the event of the driver's device list changing while the window is shown.
inline constexpr int kDeviceListWatch = 169;
// Whether OLA's daemon answers, below the reason's lines.
inline constexpr int kOlaStateLabel = 170;

// The "Événements" tab: the count of each kind (+ kind index), what the list leaves out, the
// line's timing and its histogram, the two filters and the list.
inline constexpr int kEventCountLabelBase = 171;  // + 0 to 8; + 9 the total
inline constexpr int kEventNoticeLabel = 181;
inline constexpr int kEventTimingLabel = 182;
inline constexpr int kEventTimingNoteLabel = 183;
inline constexpr int kEventHistogramView = 184;
inline constexpr int kEventKindCaption = 185;
inline constexpr int kEventKindList = 186;
inline constexpr int kEventChannelCaption = 187;
inline constexpr int kEventChannelList = 188;
inline constexpr int kEventTable = 189;

// The views of a recording of several lines: the line the graph shows and up to three it lays
// over it, the line the "Univers" tab shows, and the "Comparer" tab's two lines, its findings
// and their lists.
inline constexpr int kGraphLineList = 240;
inline constexpr int kGraphOverlayListBase = 241;  // + 0 to 2
inline constexpr int kUniverseLineList = 244;
inline constexpr int kUniverseLineCaption = 245;
inline constexpr int kCompareFirstCaption = 246;
inline constexpr int kCompareFirstList = 247;
inline constexpr int kCompareSecondCaption = 248;
inline constexpr int kCompareSecondList = 249;
inline constexpr int kCompareSummaryLabel = 250;
inline constexpr int kCompareLagLabel = 251;
inline constexpr int kCompareChannelCaption = 252;
inline constexpr int kCompareChannelTable = 253;
inline constexpr int kCompareFrameCaption = 254;
inline constexpr int kCompareFrameTable = 255;

// Tabs of MainPanel
inline constexpr int kGraphTab = 0;
inline constexpr int kBankTab = 1;
inline constexpr int kUniverseTab = 2;
inline constexpr int kEventsTab = 3;
inline constexpr int kCompareTab = 4;  // once a recording has several lines

inline constexpr int kGraphWidth = 900;
inline constexpr int kGraphHeight = 550;

}  // namespace tavrel
