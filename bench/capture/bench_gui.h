// Gui stand-ins for the capture figures: a null Gui whose waits really sleep, and a wrapper that
// presses a mode's stop key once a deadline has passed, around any Gui (the Qt adapter too).
#pragma once

#include <poll.h>

#include <algorithm>
#include <chrono>

#include "platform/gui.h"

namespace tavrel::bench {

using Clock = std::chrono::steady_clock;

// Shows nothing and finds no event; waits sleep on the descriptor like a real toolkit would.
class NullGui : public Gui {
  public:
    Event WaitEvent() override { return CloseEvent(MainWindowId); }
    Event PollEvent() override { return {}; }
    void WaitForActivity(int fd, int timeoutMs) override {
        pollfd watched{fd, POLLIN, 0};
        ::poll(fd >= 0 ? &watched : nullptr, fd >= 0 ? 1 : 0, timeoutMs);
    }
    MessageAnswer ShowMessage(const std::string&, const std::string&, MessageButtons) override {
        return MessageAnswer::Ok;
    }
    bool OpenWindow(const WindowSpec&) override { return true; }
    void ShowWindow(int, bool) override {}
    void ActivateWindow(int) override {}
    void KeepOnTop(int) override {}
    void CloseWindow(int) override {}
    void SetMenuBar(int, const std::vector<Menu>&) override {}
    void InstallShortcuts(int, const std::vector<Shortcut>&) override {}
    bool AddLabel(const LabelSpec&) override { return true; }
    bool AddBar(const BarSpec&) override { return true; }
    bool AddButton(const ButtonSpec&) override { return true; }
    bool AddList(const ListSpec&) override { return true; }
    bool AddTabPanel(const TabPanelSpec&) override { return true; }
    bool AddImageView(const ImageViewSpec&) override { return true; }
    void SetText(int, const std::string& text) override { lastLength_ = text.size(); }
    void SetBarValue(int, int value) override { lastValue_ = value; }
    void SelectTab(int, int) override {}
    void ListClear(int) override {}
    void ListAppend(int, const std::string&) override {}
    void ListSelect(int, int) override {}
    int ListSelection(int) override { return -1; }
    void ShowImage(int, const Image&) override {}
    bool DrawText(Image&, int, int, const std::string&, Rgb, Rgb) override { return true; }

  private:
    // Kept so that the calls are not optimised away.
    std::size_t lastLength_ = 0;
    int lastValue_ = 0;
};

// Forwards everything to `inner`; once the armed deadline has passed, the next poll gives the
// stop command.
class StopAfter : public Gui {
  public:
    explicit StopAfter(Gui& inner) : inner_(inner) {}
    void Arm(Clock::time_point deadline, int stopCommand) {
        deadline_ = deadline;
        stopCommand_ = stopCommand;
        stopped_ = false;
        polls = waits = 0;
    }
    long polls = 0;
    long waits = 0;

    Event PollEvent() override {
        ++polls;
        if (!stopped_ && Clock::now() >= deadline_) {
            stopped_ = true;
            return CommandEvent(stopCommand_);
        }
        return inner_.PollEvent();
    }
    void WaitForActivity(int fd, int timeoutMs) override {
        ++waits;
        // Never sleep past the deadline, so that a run ends on time.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
        inner_.WaitForActivity(
            fd, std::max(0, std::min<int>(timeoutMs, static_cast<int>(left.count()) + 1)));
    }
    Event WaitEvent() override { return inner_.WaitEvent(); }
    MessageAnswer ShowMessage(const std::string& t, const std::string& x,
                              MessageButtons b) override {
        return inner_.ShowMessage(t, x, b);
    }
    bool OpenWindow(const WindowSpec& s) override { return inner_.OpenWindow(s); }
    void ShowWindow(int w, bool v) override { inner_.ShowWindow(w, v); }
    void ActivateWindow(int w) override { inner_.ActivateWindow(w); }
    void KeepOnTop(int w) override { inner_.KeepOnTop(w); }
    void CloseWindow(int w) override { inner_.CloseWindow(w); }
    void SetMenuBar(int w, const std::vector<Menu>& m) override { inner_.SetMenuBar(w, m); }
    void InstallShortcuts(int w, const std::vector<Shortcut>& s) override {
        inner_.InstallShortcuts(w, s);
    }
    bool AddLabel(const LabelSpec& s) override { return inner_.AddLabel(s); }
    bool AddBar(const BarSpec& s) override { return inner_.AddBar(s); }
    bool AddButton(const ButtonSpec& s) override { return inner_.AddButton(s); }
    bool AddList(const ListSpec& s) override { return inner_.AddList(s); }
    bool AddTabPanel(const TabPanelSpec& s) override { return inner_.AddTabPanel(s); }
    bool AddImageView(const ImageViewSpec& s) override { return inner_.AddImageView(s); }
    void SetText(int id, const std::string& t) override { inner_.SetText(id, t); }
    void SetBarValue(int id, int v) override { inner_.SetBarValue(id, v); }
    void SelectTab(int p, int t) override { inner_.SelectTab(p, t); }
    void ListClear(int id) override { inner_.ListClear(id); }
    void ListAppend(int id, const std::string& t) override { inner_.ListAppend(id, t); }
    void ListSelect(int id, int i) override { inner_.ListSelect(id, i); }
    int ListSelection(int id) override { return inner_.ListSelection(id); }
    void ShowImage(int v, const Image& i) override { inner_.ShowImage(v, i); }
    bool DrawText(Image& i, int x, int y, const std::string& t, Rgb f, Rgb b) override {
        return inner_.DrawText(i, x, y, t, f, b);
    }

  private:
    Gui& inner_;
    Clock::time_point deadline_ = Clock::time_point::max();
    int stopCommand_ = 0;
    bool stopped_ = true;
};

}  // namespace tavrel::bench
