// TAVREL_OLA_ADDRESS read and checked.
#include "interface/ola/ola_address.h"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>

namespace tavrel {

namespace {
constexpr std::uint16_t kOlaDefaultPort = 9010;

std::string_view Trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}
}  // namespace

std::optional<OlaAddress> ParseOlaAddress(std::string_view text) {
    text = Trimmed(text);
    const std::size_t colon = text.rfind(':');
    const std::string host(text.substr(0, colon));
    in_addr parsed{};
    if (host.empty() || inet_pton(AF_INET, host.c_str(), &parsed) != 1) return std::nullopt;
    OlaAddress address{host, kOlaDefaultPort};
    if (colon == std::string_view::npos) return address;
    const std::string_view port = text.substr(colon + 1);
    unsigned value = 0;
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (port.empty() || error != std::errc{} || end != port.data() + port.size() || value == 0 ||
        value > 65535) {
        return std::nullopt;
    }
    address.port = static_cast<std::uint16_t>(value);
    return address;
}

OlaAddressSetting OlaAddressesFrom(const char* text) {
    OlaAddressSetting setting;
    if (text != nullptr && *text != '\0') {
        setting.text = text;
        std::string_view rest = setting.text;
        for (;;) {
            const std::size_t comma = rest.find(',');
            const auto parsed = ParseOlaAddress(rest.substr(0, comma));
            if (!parsed) {
                setting.valid = false;
            } else if (std::find(setting.addresses.begin(), setting.addresses.end(), *parsed) ==
                       setting.addresses.end()) {
                setting.addresses.push_back(*parsed);
            }
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
    }
    if (setting.addresses.empty())
        setting.addresses.push_back(*ParseOlaAddress(kOlaDefaultAddress));
    setting.address = setting.addresses.front();
    return setting;
}

OlaAddressSetting OlaAddressFromEnvironment() {
    return OlaAddressesFrom(std::getenv(kOlaAddressVariable));
}

}  // namespace tavrel
