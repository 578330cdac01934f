// The OLA client of a build without libola: olad is never reached and nothing is listed.
#include "interface/ola/ola_client.h"

namespace tavrel {

struct OlaClient::Worker {};

OlaClient::OlaClient(OlaAddress address, TickCounter* /*clock*/, std::size_t queueCapacity)
    : address_(std::move(address)), capacity_(queueCapacity) {}

OlaClient::~OlaClient() = default;

bool OlaClient::Available() {
    return false;
}

OlaListing OlaClient::ListUniverses(int /*timeoutMs*/) {
    return {OlaState::Unavailable, {}};
}

std::shared_ptr<OlaFrameQueue> OlaClient::Subscribe(std::uint32_t /*universe*/, int /*timeoutMs*/) {
    return nullptr;
}

void OlaClient::Unsubscribe(std::uint32_t /*universe*/, int /*timeoutMs*/) {}

bool OlaClient::Holds(std::uint32_t /*universe*/) const {
    return false;
}

std::size_t OlaClient::HeldCount() const {
    return 0;
}

OlaState OlaClient::State() const {
    return OlaState::Unavailable;
}

}  // namespace tavrel
