// The simulated widgets' settings that tests of the real program give through the environment,
// where they cannot call the control functions: a line started late, a widget pulled out.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "drivers/sim/sim_device.h"

namespace tavrel::sim {

namespace {

// The milliseconds given to `serial` in "TAV00001=0,TAV00002=60", in nanoseconds; -1 if none.
std::int64_t SettingOf(const char* name, const std::string& serial) {
    const char* value = std::getenv(name);
    if (value == nullptr) return -1;
    const std::string text(value);
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find(',', at);
        if (end == std::string::npos) end = text.size();
        const std::string item = text.substr(at, end - at);
        const std::size_t equals = item.find('=');
        if (equals != std::string::npos && item.compare(0, equals, serial) == 0 &&
            equals == serial.size()) {
            char* rest = nullptr;
            const long ms = std::strtol(item.c_str() + equals + 1, &rest, 10);
            if (rest != item.c_str() + equals + 1 && *rest == '\0' && ms >= 0 && ms <= 3600000)
                return static_cast<std::int64_t>(ms) * 1000000;
        }
        at = end + 1;
    }
    return -1;
}

}  // namespace

void ConfigureFromEnvironment(SimDevice& device) {
    device.startDelayNanos = SettingOf("TAVREL_SIM_START_DELAYS", device.serialNumber);
    device.unplugAfterNanos = SettingOf("TAVREL_SIM_UNPLUG_AFTER", device.serialNumber);
}

}  // namespace tavrel::sim
