#include "app/health_texts.h"

#include <cstdio>

namespace tavrel {

namespace {

constexpr const char* kSeparator = " · ";
// Most bytes of a description shown: the line is 380 pixels wide.
constexpr std::size_t kLongestDescription = 28;

// French counts: 0 and 1 take the singular.
std::string Count(std::int64_t n, const char* singular, const char* plural) {
    return std::to_string(n) + " " + (n <= 1 ? singular : plural);
}

// The first `bytes` bytes of a UTF-8 text, never cutting a character in two.
std::string CutText(const std::string& text, std::size_t bytes) {
    if (text.size() <= bytes) return text;
    std::size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end) + "…";
}

}  // namespace

std::string ConnectedText(const std::string& description, const std::string& serialNumber) {
    // The USB serial string, which the widget's own serial number (the interface window's)
    // differs from: named as what it is. A device without one shows no empty tail.
    std::string text = "Interface : " + CutText(description, kLongestDescription);
    if (serialNumber.empty()) return text;
    return text + kSeparator + "USB " + CutText(serialNumber, kLongestDescription);
}

std::string OlaConnectedText(const std::string& source, const std::string& name) {
    return source + kSeparator + CutText(name, kLongestDescription);
}

std::string LinesText(std::size_t lines) {
    return Count(static_cast<std::int64_t>(lines), "ligne", "lignes");
}

std::string LineGoneText(std::size_t line, const std::string& name, bool widget) {
    std::string text = "Ligne " + std::to_string(line + 1) + (widget ? " débranchée" : " perdue");
    if (name.empty()) return text;
    return text + " : " + name;
}

std::string OlaDroppedText(std::uint64_t frames) {
    return Count(static_cast<std::int64_t>(frames), "trame perdue", "trames perdues") +
           " (file OLA pleine)";
}

std::string PriorityText(std::uint8_t priority) {
    return kSeparator + std::string("priorité ") + std::to_string(priority);
}

std::string FramesText(std::int32_t perSecond, std::int32_t channels, std::int64_t errors,
                       const OtherPackets& others) {
    std::string text = Count(perSecond, "trame/s", "trames/s") + kSeparator +
                       Count(channels, "canal", "canaux") + kSeparator +
                       Count(errors, "erreur", "erreurs");
    if (others.rdmPerSecond > 0)
        text += kSeparator + std::string("RDM ") + std::to_string(others.rdmPerSecond) + "/s";
    if (others.otherPerSecond > 0) {
        char code[24] = "autres codes";
        if (others.otherCode >= 0)
            std::snprintf(code, sizeof code, "code 0x%02X", others.otherCode & 0xFF);
        text +=
            kSeparator + std::string(code) + " : " + std::to_string(others.otherPerSecond) + "/s";
    }
    return text;
}

std::string EventsText(std::uint64_t events) {
    return kSeparator + Count(static_cast<std::int64_t>(events), "événement", "événements");
}

std::string SilenceText(std::uint32_t silenceMs) {
    return "Aucun signal depuis " + std::to_string(silenceMs / 1000) + " s";
}

std::string ChangesText(std::int32_t perSecond, bool any, std::uint32_t sinceMs) {
    // Whole seconds from the start: on a silent line the text, and so the paint, changes once
    // a second rather than at every refresh.
    if (!any)
        return "Aucun changement reçu depuis " +
               (sinceMs < 10000 ? std::to_string(sinceMs / 1000) + " s" : DurationText(sinceMs));
    return "Changements : " + Count(perSecond, "message/s", "messages/s") + kSeparator +
           (sinceMs < 100 ? std::string("dernier à l'instant")
                          : "dernier il y a " + DurationText(sinceMs));
}

std::string DurationText(std::uint32_t ms) {
    char text[32];
    const std::uint32_t s = ms / 1000;
    if (s < 10) {
        std::snprintf(text, sizeof text, "%u,%u s", s, ms / 100 % 10);
    } else if (s < 60) {
        std::snprintf(text, sizeof text, "%u s", s);
    } else if (s < 3600) {
        std::snprintf(text, sizeof text, "%u min %02u s", s / 60, s % 60);
    } else {
        std::snprintf(text, sizeof text, "%u h %02u min", s / 3600, s / 60 % 60);
    }
    return text;
}

std::string FirmwareText(std::uint8_t major, std::uint8_t minor) {
    return std::to_string(major) + "." + std::to_string(minor);
}

}  // namespace tavrel
