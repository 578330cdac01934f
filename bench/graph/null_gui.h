// A Gui that does nothing: the graph's drawing is measured without any toolkit's text.
#pragma once

#include "platform/gui.h"

namespace tavrel::bench {

// Answers every call at once with a fixed result and holds no state, so nothing passed to one
// method can be read back through another and calls may come in any order.
class NullGui final : public Gui {
public:
    // Does not block despite its name: a loop that waits here gets a value-initialised Event each
    // turn and spins.
    Event WaitEvent() override { return {}; }
    Event PollEvent() override { return {}; }
    void WaitForActivity(int, int) override {}
    // The answer is Ok whichever buttons were asked for, so a question never takes another branch.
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
    void SetText(int, const std::string&) override {}
    void SetBarValue(int, int) override {}
    void SelectTab(int, int) override {}
    void ListClear(int) override {}
    void ListAppend(int, const std::string&) override {}
    void ListSelect(int, int) override {}
    // Stays -1 even after ListSelect, which stores nothing.
    int ListSelection(int) override { return -1; }
    void ShowImage(int, const Image&) override {}
    // Reports success but leaves the image's pixels untouched.
    bool DrawText(Image&, int, int, const std::string&, Rgb, Rgb) override { return true; }
};

}  // namespace tavrel::bench
