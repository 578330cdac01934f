// Where olad's RPC port is: TAVREL_OLA_ADDRESS ("host:port", an IPv4 address), else OLA's own
// default 127.0.0.1:9010.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavrel {

inline constexpr const char* kOlaAddressVariable = "TAVREL_OLA_ADDRESS";
inline constexpr const char* kOlaDefaultAddress = "127.0.0.1:9010";

struct OlaAddress {
    std::string host;  // dotted IPv4
    std::uint16_t port = 0;
    std::string Text() const { return host + ":" + std::to_string(port); }
};

// "a.b.c.d:port" or "a.b.c.d" (port 9010); nothing for anything else.
std::optional<OlaAddress> ParseOlaAddress(std::string_view text);

// The variable's address, the default when it is unset or empty; `valid` false (and the
// default given) when it is set to something that is no address.
struct OlaAddressSetting {
    OlaAddress address;
    bool valid = true;
    std::string text;  // the variable as it was set, for a message
};
OlaAddressSetting OlaAddressFromEnvironment();

}  // namespace tavrel
