// The widget as a source of DMX: the label-5 and label-9 payloads in the line's terms, and the
// wait that fits the driver's queue.
#include "interface/widget_source.h"

#include <algorithm>

#include "interface/framing.h"

namespace tavrel {

namespace {
// With a readiness descriptor the wait ends as soon as bytes arrive; the bound only keeps a
// device that vanished without a word from holding the loop. The loop's own refreshes bound it
// more, so a silent line wakes the program only for them.
constexpr int kReadyWaitMs = 1000;
// Without one (the vendor's library) the queue must be looked at again soon.
constexpr int kPollWaitMs = 1;
// Part of a message waits: the descriptor stays readable, so sleep briefly instead of spinning.
constexpr int kPartialWaitMs = 1;
}  // namespace

int TestBit(int value, int bit) {
    if (bit < 0 || bit > 31) return 0;
    return static_cast<int>((static_cast<unsigned>(value) >> bit) & 1u);
}

SlotChanges DecodeChangeOfState(std::span<const std::uint8_t> payload) {
    // Label 9 payload: [0] blockNumber, the window starting at slot blockNumber * 8;
    // [1..5] change mask, bit j of byte 1 + k set when slot blockNumber * 8 + 8k + j changed;
    // [6..] the new level of each marked slot, in ascending slot order.
    SlotChanges changed;
    const auto length = static_cast<std::int32_t>(payload.size());
    if (length < 6) return changed;
    const std::int32_t first = payload[0] * 8;
    std::int32_t valueIndex = 6;
    for (int k = 0; k < 5; ++k) {
        for (int j = 0; j < 8; ++j) {
            if (TestBit(payload[1 + k], j) != 1) continue;
            const std::int32_t position = first + 8 * k + j;
            // Positions ascend: once past the last slot, or past the values present, nothing
            // more of this message can be applied.
            if (position >= kLineSlots || valueIndex >= length) return changed;
            const std::uint8_t value = payload[static_cast<std::size_t>(valueIndex++)];
            changed.changes[static_cast<std::size_t>(changed.count++)] = {position, value};
        }
    }
    return changed;
}

FT_HANDLE WidgetSource::Handle() const {
    return started_ ? handle_ : c_ != nullptr ? FirstLineHandle(*c_) : port_->handle;
}

ReceiveState& WidgetSource::State() {
    return c_ != nullptr ? c_->receiveState : port_->receiveState;
}

std::vector<std::uint8_t>& WidgetSource::Buffer() {
    return c_ != nullptr ? c_->receiveBuffer : port_->receiveBuffer;
}

void WidgetSource::Start(Feed feed) {
    Stop();
    feed_ = feed;
    gone_ = false;
    lastQueued_ = -2;
    // A capture reads one widget from start to end: line 1 is looked up once.
    started_ = false;
    handle_ = Handle();
    started_ = true;
    PurgeReceive(driver_, Handle(), State());
    const std::uint8_t changesOnly = feed == Feed::Changes ? 1 : 0;
    SendWidgetMessage(driver_, Handle(), kReceiveOnChangeMode, &changesOnly, 1);
    readerDue_ = readOnThread_;
}

bool WidgetSource::Stop() {
    readerDue_ = false;
    if (!reader_) return false;
    reader_->Stop();
    return readOnThread_;
}

Delivery WidgetSource::TakeQueued() {
    if (gone_) return Delivery::Nothing;
    if (readerDue_) {
        if (!reader_) reader_ = std::make_unique<WidgetReader>();
        const int label = feed_ == Feed::Frames ? kReceivedDmxPacket : kChangeOfStatePacket;
        reader_->Start(driver_, Handle(), State(), label, ticks_);
        readerDue_ = false;
    }
    if (!reader_ || !reader_->Next(taken_)) return Delivery::Nothing;
    switch (taken_.kind) {
        case Delivery::Gone:
            gone_ = true;
            return Delivery::Gone;
        case Delivery::Change:
            changes_ = taken_.changes;
            return Delivery::Change;
        default:
            break;
    }
    frame_.status = taken_.status;
    frame_.levels = {taken_.levels.data(), taken_.slotCount};
    // A frame without channels is never recorded, so it is not timed.
    frame_.tick = frame_.Channels() > 0 ? taken_.tick : 0;
    return Delivery::Frame;
}

Delivery WidgetSource::Take() {
    if (readOnThread_) return TakeQueued();
    if (gone_) return Delivery::Nothing;
    const int label = feed_ == Feed::Frames ? kReceivedDmxPacket : kChangeOfStatePacket;
    std::vector<std::uint8_t>& buffer = Buffer();
    const std::int32_t length =
        ReceiveWidgetMessage(driver_, Handle(), State(), label, buffer.data(), buffer.size(), 0);
    if (length < 1) {
        // What was read before the failure has been taken: only then is the widget gone.
        if (State().deviceFailed) {
            gone_ = true;
            return Delivery::Gone;
        }
        return Delivery::Nothing;
    }
    lastQueued_ = -2;
    // Only bytes inside this payload count: what lies past it is left over from earlier ones.
    const auto size = std::min<std::size_t>(static_cast<std::size_t>(length), buffer.size());
    const std::uint8_t* payload = buffer.data();
    if (feed_ == Feed::Changes) {
        changes_ = DecodeChangeOfState({payload, size});
        changes_.tick = ticks_.Now();
        return Delivery::Change;
    }
    // Label 5 payload: [0] the widget's receive status, 0 when the frame came whole; [1] the
    // start code; [2..] channels 1 onward. A longer frame than the line holds is cut.
    frame_.status = payload[0];
    frame_.levels = {payload + 1, std::min<std::size_t>(size - 1, kLineSlots)};
    // A frame without channels is never recorded, so it is not timed.
    frame_.tick = frame_.Channels() > 0 ? ticks_.Now() : 0;
    return Delivery::Frame;
}

SourceWait WidgetSource::Wait() {
    if (gone_) return {};
    if (readOnThread_) {
        if (readerDue_ || !reader_) return {-1, 0};  // the next Take starts the reading
        // What the thread queues waits for the loop's refresh, unless the queue fills.
        reader_->Rearm();
        return {reader_->Fd(), kReadyWaitMs};
    }
    const std::int32_t queued = QueueLength(driver_, Handle());
    const bool moved = queued != lastQueued_;
    lastQueued_ = queued;
    if (queued > 0) {
        // Bytes wait but gave no message. If the last turn consumed some of them, go on at
        // once; if nothing moved, the rest of the message has yet to arrive.
        return {-1, moved ? 0 : kPartialWaitMs};
    }
    if (queued < 0) return {-1, 0};  // the next Take says the widget is gone, at once
    const int fd = ReadinessFd(driver_, Handle());
    return {fd, fd >= 0 ? kReadyWaitMs : kPollWaitMs};
}

SourceIdentity WidgetSource::Identity() const {
    SourceIdentity id;
    if (c_ == nullptr) {
        id = {SourceIdentity::Kind::Widget, port_->description, port_->serialNumber, {}};
        return id;
    }
    // Line 1: the first connected widget, or the selection before any Connection.
    const std::vector<ConnectedLine> lines = ConnectedLines(*c_);
    const std::int32_t entry = lines.empty() || lines.front().kind != ConnectedLine::Kind::Widget
                                   ? c_->selectedInterface
                                   : lines.front().entry;
    if (const InterfaceRecord* record = InterfaceRecordAt(*c_, entry)) {
        id.kind = SourceIdentity::Kind::Widget;
        id.description = record->description;
        id.serial = record->serialNumber;
    }
    return id;
}

}  // namespace tavrel
