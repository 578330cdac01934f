// TAVREL_OLA_ADDRESS read and checked.
#include "interface/ola/ola_address.h"

#include <arpa/inet.h>

#include <charconv>
#include <cstdlib>

namespace tavrel {

namespace {
constexpr std::uint16_t kOlaDefaultPort = 9010;
}

std::optional<OlaAddress> ParseOlaAddress(std::string_view text) {
    const std::size_t colon = text.rfind(':');
    const std::string host(text.substr(0, colon));
    in_addr parsed{};
    // `inet_pton` takes dotted IPv4 only, so a host name fails here, as does "::1", whose host
    // part is ":".
    if (host.empty() || inet_pton(AF_INET, host.c_str(), &parsed) != 1) return std::nullopt;
    OlaAddress address{host, kOlaDefaultPort};
    if (colon == std::string_view::npos) return address;
    const std::string_view port = text.substr(colon + 1);
    unsigned value = 0;
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
    // `from_chars` stops at the first character that is no digit, so "90x" shows only by `end`
    // falling short of the text's end.
    if (port.empty() || error != std::errc{} || end != port.data() + port.size() || value == 0 ||
        value > 65535) {
        return std::nullopt;
    }
    address.port = static_cast<std::uint16_t>(value);
    return address;
}

OlaAddressSetting OlaAddressFromEnvironment() {
    OlaAddressSetting setting;
    // Dereferenced unchecked: `kOlaDefaultAddress` must stay something `ParseOlaAddress` accepts.
    setting.address = *ParseOlaAddress(kOlaDefaultAddress);
    const char* text = std::getenv(kOlaAddressVariable);
    if (text == nullptr || *text == '\0') return setting;
    setting.text = text;
    if (const auto parsed = ParseOlaAddress(text)) {
        setting.address = *parsed;
    } else {
        setting.valid = false;
    }
    return setting;
}

}  // namespace tavrel
