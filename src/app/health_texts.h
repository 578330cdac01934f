// The texts of the health line, left of the status labels: which widget is connected, and
// during a capture how the line is doing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tavrel {

inline constexpr const char* kNoInterfaceText = "Aucune interface connectée";
inline constexpr const char* kWaitingText = "En attente du signal";
// A capture's widget went away: shown until the capture stops.
inline constexpr const char* kUnpluggedText = "Interface débranchée";

// "Interface : DMX USB PRO · USB EN123456", the USB serial string; a long description is cut to
// fit the line.
std::string ConnectedText(const std::string& description, const std::string& serialNumber);
inline constexpr const char* kOlaLostText = "Source OLA perdue";
// "OLA univers 1 · Scène", the name cut to fit the line.
std::string OlaConnectedText(const std::string& source, const std::string& name);
// Several lines connected: "3 lignes".
std::string LinesText(std::size_t lines);
// A line that went away while the others record, counted from 0 and named as the screen counts:
// "Ligne 2 débranchée : DMX USB PRO · USB EN123456" (a widget), "Ligne 2 perdue : OLA univers
// 1 · Scène" (a universe), "Ligne 3 perdue" (nothing to name it by).
std::string LineGoneText(std::size_t line, const std::string& name, bool widget);
// "12 trames perdues (file OLA pleine)": frames the capture could not take in time.
std::string OlaDroppedText(std::uint64_t frames);
// " · priorité 100", after the frames of an OLA universe.
std::string PriorityText(std::uint8_t priority);
// Packets of start codes other than 0 (DMX levels) in the last second: RDM (0xCC) and the rest,
// named by their code while one code alone came.
struct OtherPackets {
    std::int32_t rdmPerSecond = 0;
    std::int32_t otherPerSecond = 0;
    int otherCode = -1;  // -1: several codes
};
// S: "44 trames/s · 512 canaux · 0 erreur", the DMX frames and the last one's channels, then
// " · RDM 22/s" and " · code 0x17 : 5/s" (" · autres codes : 5/s") for the other packets.
std::string FramesText(std::int32_t perSecond, std::int32_t channels, std::int64_t errors,
                       const OtherPackets& others = {});
// What a capture found so far, after the line's figures: " · 3 événements".
std::string EventsText(std::uint64_t events);
// S with no frame for more than a second: "Aucun signal depuis 3 s".
std::string SilenceText(std::uint32_t silenceMs);
// R and E: "Changements : 12 messages/s · dernier il y a 0,4 s", or before the first one
// "Aucun changement reçu depuis 3 s"; within 100 ms of the last, "dernier à l'instant".
std::string ChangesText(std::int32_t perSecond, bool any, std::uint32_t sinceMs);
// "0,4 s" below 10 s, "12 s" below a minute, "3 min 05 s" below an hour, then "2 h 07 min".
std::string DurationText(std::uint32_t ms);

// The firmware version "major.minor" as the widget gives it (1.44).
std::string FirmwareText(std::uint8_t major, std::uint8_t minor);

}  // namespace tavrel
