// A source of DMX that plays frames back, as a network source delivers them: frames only, its
// changes computed between successive frames, a descriptor of its own when given one, and
// "gone" once the frames run out when asked to.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "interface/dmx_source.h"
#include "platform/tick.h"

namespace tavrel::test {

class PlaybackSource final : public DmxSource {
  public:
    PlaybackSource(TickCounter& ticks, std::vector<std::vector<std::uint8_t>> frames)
        : ticks_(ticks), frames_(std::move(frames)) {}
    int fd = -1;             // what Wait names
    bool goneAtEnd = false;  // after the last frame: Gone, else round again
    int starts = 0;

    void Start(Feed feed) override {
        feed_ = feed;
        next_ = 0;
        ++starts;
        changes_.Reset();
        pending_ = false;
        gone_ = false;
    }
    Delivery Take() override {
        if (gone_) return Delivery::Nothing;
        if (feed_ == Feed::Frames) {
            if (!NextFrame()) return End();
            frame_.levels = frames_[current_];
            frame_.tick = ticks_.Now();
            return Delivery::Frame;
        }
        // Frames that changed nothing give nothing: on to the next one.
        for (std::size_t tries = 0; tries <= frames_.size(); ++tries) {
            if (pending_ && changes_.Next(slotChanges_)) {
                slotChanges_.tick = ticks_.Now();
                return Delivery::Change;
            }
            if (!NextFrame()) return End();
            changes_.NewFrame(frames_[current_]);
            pending_ = true;
        }
        return Delivery::Nothing;
    }
    const DmxFrame& Frame() const override { return frame_; }
    const SlotChanges& Changes() const override { return slotChanges_; }
    SourceWait Wait() override { return {fd, 50}; }

  private:
    // Out of frames: gone once when asked to, else nothing for now.
    Delivery End() {
        gone_ = goneAtEnd;
        return goneAtEnd ? Delivery::Gone : Delivery::Nothing;
    }
    bool NextFrame() {
        if (frames_.empty() || (goneAtEnd && next_ >= frames_.size())) return false;
        current_ = next_++ % frames_.size();
        return true;
    }
    TickCounter& ticks_;
    std::vector<std::vector<std::uint8_t>> frames_;
    Feed feed_ = Feed::Frames;
    std::size_t next_ = 0, current_ = 0;
    FrameChanges changes_;
    bool pending_ = false;
    bool gone_ = false;
    DmxFrame frame_;
    SlotChanges slotChanges_;
};

}  // namespace tavrel::test
