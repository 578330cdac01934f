/*
 * Turns the MemAvailable line of a meminfo file into bytes and takes a margin off such a figure to
 * get a budget.
 */
#include "recording/memory_budget.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <limits>

namespace tavrel {

namespace {

constexpr std::size_t kLeastMargin = std::size_t{256} << 20;

// "MemAvailable:   1234 kB": the number in bytes, nothing when the line is malformed.
std::optional<std::size_t> ParseKilobytes(const std::string& rest) {
    std::size_t at = 0;
    while (at < rest.size() && rest[at] == ' ') ++at;
    if (at == rest.size() || !std::isdigit(static_cast<unsigned char>(rest[at]))) return {};
    std::size_t kilobytes = 0;
    constexpr std::size_t kMaxKilobytes = std::numeric_limits<std::size_t>::max() / 1024;
    for (; at < rest.size() && std::isdigit(static_cast<unsigned char>(rest[at])); ++at) {
        const std::size_t digit = static_cast<std::size_t>(rest[at] - '0');
        // Tested before multiplying, so that neither the number nor its later product with 1024
        // can overflow; a larger figure counts as malformed.
        if (kilobytes > (kMaxKilobytes - digit) / 10) return {};
        kilobytes = kilobytes * 10 + digit;
    }
    // The unit must end the line exactly; even a trailing space gives no value.
    if (rest.compare(at, std::string::npos, " kB") != 0) return {};
    return kilobytes * 1024;
}

}  // namespace

std::optional<std::size_t> AvailableMemory(const std::string& meminfoPath) {
    std::ifstream in(meminfoPath);
    std::string line;
    const std::string key = "MemAvailable:";
    while (std::getline(in, line)) {
        if (line.compare(0, key.size(), key) == 0) return ParseKilobytes(line.substr(key.size()));
    }
    return {};
}

std::size_t BudgetFromAvailable(std::size_t available) {
    // Below 2560 MiB the fixed margin is the larger: 1000 MiB leaves 744, 200 MiB leaves 0, while
    // 8000 MiB leaves 7200.
    const std::size_t margin = std::max(available / 10, kLeastMargin);
    return available > margin ? available - margin : 0;
}

}  // namespace tavrel
