// One connected OLA universe read by the capture modes.
#include "interface/ola/ola_universe_source.h"

#include <algorithm>

namespace tavrel {

std::string OlaSourceName(std::uint32_t universe) {
    return "OLA univers " + std::to_string(universe);
}

OlaUniverseSource::OlaUniverseSource(OlaClient& client, std::uint32_t universe, std::string name,
                                     std::shared_ptr<OlaFrameQueue> queue)
    : client_(client), universe_(universe), name_(std::move(name)), queue_(std::move(queue)) {
    queue_->SetWakeMark(kOlaWakeMark);
}

void OlaUniverseSource::Reattach(std::shared_ptr<OlaFrameQueue> queue) {
    queue_ = std::move(queue);
    queue_->SetWakeMark(kOlaWakeMark);
    gone_ = false;
}

void OlaUniverseSource::Start(Feed feed) {
    feed_ = feed;
    gone_ = false;
    computed_.Reset();
    computing_ = false;
    // A new count of the frames dropped, too; olad gone since the universe was connected is
    // heard at once.
    queue_->Restart();
}

void OlaUniverseSource::Purge() {
    OlaFrame dropped;
    while (queue_->Pop(dropped)) {
    }
}

std::span<const std::uint8_t> OlaUniverseSource::Line() {
    // olad delivers start-code-0 frames only.
    line_[0] = 0;
    std::copy_n(taken_.levels.begin(), taken_.length, line_.begin() + 1);
    return {line_.data(), 1u + taken_.length};
}

Delivery OlaUniverseSource::Take() {
    if (gone_) return Delivery::Nothing;
    if (feed_ == Feed::Changes) {
        for (;;) {
            if (computing_ && computed_.Next(changes_)) {
                changes_.tick = taken_.tick;
                return Delivery::Change;
            }
            computing_ = false;
            if (!queue_->Pop(taken_)) break;
            computed_.NewFrame(Line());
            computing_ = true;
        }
    } else if (queue_->Pop(taken_)) {
        frame_.status = 0;
        frame_.levels = Line();
        // A frame without channels is never recorded, so it is not timed.
        frame_.tick = taken_.length > 0 ? taken_.tick : 0;
        return Delivery::Frame;
    }
    // The frames olad delivered before it went come first.
    if (queue_->TakeLost()) {
        gone_ = true;
        return Delivery::Gone;
    }
    return Delivery::Nothing;
}

SourceWait OlaUniverseSource::Wait() {
    if (gone_) return {};
    if (computing_) return {queue_->Descriptor(), 0};
    return {queue_->Descriptor(), feed_ == Feed::Frames ? kOlaBatchMs : kOlaChangesBatchMs};
}

SourceIdentity OlaUniverseSource::Identity() const {
    SourceIdentity id;
    id.kind = SourceIdentity::Kind::OlaUniverse;
    id.universe = universe_;
    id.description = OlaSourceName(universe_);
    if (!name_.empty()) id.description += " · " + name_;
    id.serial = client_.Address().Text();
    return id;
}

}  // namespace tavrel
