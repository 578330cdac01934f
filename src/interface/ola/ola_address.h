// Where olad's RPC port is: TAVREL_OLA_ADDRESS ("host:port", an IPv4 address, or several of them
// separated by commas, one olad each), else OLA's own default 127.0.0.1:9010.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel {

inline constexpr const char* kOlaAddressVariable = "TAVREL_OLA_ADDRESS";
inline constexpr const char* kOlaDefaultAddress = "127.0.0.1:9010";

struct OlaAddress {
    std::string host;  // dotted IPv4
    std::uint16_t port = 0;
    std::string Text() const { return host + ":" + std::to_string(port); }
    bool operator==(const OlaAddress&) const = default;
};

// "a.b.c.d:port" or "a.b.c.d" (port 9010), spaces around it allowed; nothing for anything else.
std::optional<OlaAddress> ParseOlaAddress(std::string_view text);

// The variable's addresses in its order, each once; the default when it is unset or empty.
// `valid` false when a part of it is no address: the others are kept (the default when none is).
struct OlaAddressSetting {
    OlaAddress address;                 // the first of `addresses`
    std::vector<OlaAddress> addresses;  // never empty
    bool valid = true;
    std::string text;  // the variable as it was set, for a message
};
OlaAddressSetting OlaAddressesFrom(const char* text);
OlaAddressSetting OlaAddressFromEnvironment();

}  // namespace tavrel
