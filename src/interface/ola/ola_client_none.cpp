// The OLA client of a build without libola: olad is never reached and nothing is listed.
#include "interface/ola/ola_client.h"

namespace tavrel {

struct OlaClient::Worker {};

OlaClient::OlaClient(OlaAddress address, std::size_t queueCapacity)
    : address_(std::move(address)), frames_(queueCapacity) {}

OlaClient::~OlaClient() = default;

bool OlaClient::Available() {
    return false;
}

OlaListing OlaClient::ListUniverses(int /*timeoutMs*/) {
    return {OlaState::Unavailable, {}};
}

OlaState OlaClient::Register(std::uint32_t /*universe*/, int /*timeoutMs*/) {
    return OlaState::Unavailable;
}

void OlaClient::Unregister(int /*timeoutMs*/) {
    frames_.Clear();
}

std::int64_t OlaClient::Registered() const {
    return -1;
}

OlaState OlaClient::State() const {
    return OlaState::Unavailable;
}

}  // namespace tavrel
