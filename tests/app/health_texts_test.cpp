// The health line's texts: counts in French (0 and 1 singular), durations, start codes, and a
// long description cut without breaking a character.
#include "app/health_texts.h"

#include <gtest/gtest.h>

namespace tavrel {
namespace {

TEST(HealthTexts, FramesAndChanges) {
    EXPECT_EQ(FramesText(44, 512, 0), "44 trames/s · 512 canaux · 0 erreur");
    EXPECT_EQ(FramesText(1, 1, 1, {0, 0, 0x17}), "1 trame/s · 1 canal · 1 erreur");
    EXPECT_EQ(FramesText(44, 512, 2, {22, 0, -1}),
              "44 trames/s · 512 canaux · 2 erreurs · RDM 22/s");
    EXPECT_EQ(FramesText(0, 0, 0, {0, 5, 0x0A}),
              "0 trame/s · 0 canal · 0 erreur · code 0x0A : 5/s");
    EXPECT_EQ(FramesText(830, 24, 123456789, {1, 2, -1}),
              "830 trames/s · 24 canaux · 123456789 erreurs · RDM 1/s · autres codes : 2/s");
    EXPECT_EQ(SilenceText(1001), "Aucun signal depuis 1 s");
    EXPECT_EQ(SilenceText(125999), "Aucun signal depuis 125 s");
    // Before the first change: whole seconds from the start, then the longer forms.
    for (auto [ms, text] : {std::pair<std::uint32_t, const char*>{999, "0 s"},
                            {3200, "3 s"},
                            {9999, "9 s"},
                            {10000, "10 s"},
                            {61500, "1 min 01 s"}})
        EXPECT_EQ(ChangesText(0, false, ms), std::string("Aucun changement reçu depuis ") + text)
            << ms;
    EXPECT_EQ(ChangesText(2, true, 99), "Changements : 2 messages/s · dernier à l'instant");
    EXPECT_EQ(ChangesText(1, true, 100), "Changements : 1 message/s · dernier il y a 0,1 s");
}

TEST(HealthTexts, Durations) {
    struct Case {
        std::uint32_t ms;
        const char* text;
    };
    for (const Case& c : {Case{0, "0,0 s"}, Case{99, "0,0 s"}, Case{9999, "9,9 s"},
                          Case{10000, "10 s"}, Case{59999, "59 s"}, Case{60000, "1 min 00 s"},
                          Case{754000, "12 min 34 s"}, Case{3599999, "59 min 59 s"},
                          Case{3600000, "1 h 00 min"}, Case{0xFFFFFFFFu, "1193 h 02 min"}})
        EXPECT_EQ(DurationText(c.ms), c.text) << c.ms;
}

TEST(HealthTexts, WidgetNamedWithinTheLine) {
    EXPECT_EQ(ConnectedText("DMX USB PRO", "EN123456"), "Interface : DMX USB PRO · USB EN123456");
    EXPECT_EQ(FirmwareText(1, 44), "1.44");
    EXPECT_EQ(FirmwareText(2, 5), "2.5");
    // 28 bytes at most; "é" is two bytes and straddles the cut: it goes whole.
    const std::string cut = ConnectedText(std::string(27, 'a') + "éz", "S");
    EXPECT_EQ(cut, "Interface : " + std::string(27, 'a') + "… · USB S");
    EXPECT_EQ(ConnectedText(std::string(28, 'b'), ""), "Interface : " + std::string(28, 'b'));
}

}  // namespace
}  // namespace tavrel
