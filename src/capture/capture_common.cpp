// What the capture runs share: the line's activity, the recording's header.
#include <chrono>
#include <numeric>
#include <vector>

#include "capture/capture.h"

namespace tavrel {

void LineActivity::Start(std::uint32_t now) {
    *this = LineActivity{};
    start_ = last_ = now;
}

void LineActivity::Advance(std::uint32_t now) {
    const std::uint32_t bucket = (now - start_) / kBucketMs;  // right across a wrap
    if (bucket <= bucket_) return;  // the same bucket, or a reading that went back
    if (bucket - bucket_ >= kBuckets) {
        counts_.fill(0);
    } else {
        for (std::uint32_t b = bucket_ + 1; b <= bucket; ++b) counts_[b % kBuckets] = 0;
    }
    bucket_ = bucket;
}

void LineActivity::Note(std::uint32_t now) {
    Advance(now);
    ++counts_[bucket_ % kBuckets];
    ++messages_;
    last_ = now;
}

std::int32_t LineActivity::PerSecond(std::uint32_t now) {
    Advance(now);
    return std::accumulate(counts_.begin(), counts_.end(), 0);
}

std::uint32_t LineActivity::Silence(std::uint32_t now) const {
    // Both from the start, so that a reading that went back gives no silence, not a huge one.
    const std::uint32_t sinceStart = now - start_;
    const std::uint32_t lastSinceStart = last_ - start_;
    return sinceStart > lastSinceStart ? sinceStart - lastSinceStart : 0;
}

RecordingInfo CaptureStarting(RecordingMode mode, const Connection& c) {
    // Line 1 of the connected set is what the capture records first, wherever the selection is.
    const std::vector<ConnectedLine> lines = ConnectedLines(c);
    std::int32_t entry = c.selectedInterface;
    if (!lines.empty()) {
        if (lines.front().entry < 0 && lines.front().universe != nullptr)
            return CaptureStarting(mode, *lines.front().universe);  // its olad lists it no more
        entry = lines.front().entry;
    }
    RecordingInfo info;
    info.mode = mode;
    info.startUtcMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
    if (const OlaUniverseInfo* universe = OlaUniverseAt(c, entry)) {
        // An OLA universe: its name, and where olad answered.
        info.widgetDescription = OlaSourceName(universe->id) + " · " + universe->name;
        info.widgetSerial = OlaAddressText(c.ola, *universe);
        info.source = LineSourceKind::OlaUniverse;
        info.universe = universe->id;
    } else if (const InterfaceRecord* record = InterfaceRecordAt(c, entry)) {
        info.widgetDescription = record->description;
        info.widgetSerial = record->serialNumber;
        info.source = LineSourceKind::Widget;
    }
    return info;
}

RecordingInfo CaptureStarting(RecordingMode mode, const DmxSource& source) {
    RecordingInfo info;
    info.mode = mode;
    info.startUtcMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
    const SourceIdentity id = source.Identity();
    info.widgetDescription = id.description;
    info.widgetSerial = id.serial;
    info.universe = id.universe;
    switch (id.kind) {
        case SourceIdentity::Kind::Widget:
            info.source = LineSourceKind::Widget;
            break;
        case SourceIdentity::Kind::OlaUniverse:
            info.source = LineSourceKind::OlaUniverse;
            break;
        case SourceIdentity::Kind::Unknown:
            break;
    }
    return info;
}

}  // namespace tavrel
