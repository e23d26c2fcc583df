/*
 * Checks the pure capture rules with no desktop or display: how a requested max side is normalised
 * and mapped to a JPEG quality, how a source size becomes a scale method and output size, which
 * windows are listed and how they are labelled, how display ids and names resolve to an index, and
 * how names are read from EDID blocks and desktop entries. Base64 encoding is checked against
 * fixed vectors. Most tests are tables whose failing case is named in the message.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>

#include "core/Base64.h"
#include "core/CaptureRules.h"

using namespace solva::capture;

// Only 640, 1280, 1920 and 2560 survive; their neighbours 639, 641 and 2559, zero, the largest
// uint32 and an absent value all become 1280, so nothing is clamped or rounded to the nearest
// accepted side.
TEST(MaxSide, KeepsTheThreeAcceptedSidesAndTurnsEverythingElseInto1280) {
    const std::pair<std::optional<std::uint32_t>, std::uint32_t> cases[] = {
        {640, 640},          {1920, 1920}, {2560, 2560}, {std::nullopt, 1280}, {1280, 1280}, {0, 1280},
        {3840, 1280},        {1000, 1280}, {639, 1280},  {641, 1280},          {2559, 1280},
        {std::numeric_limits<std::uint32_t>::max(), 1280},
    };
    for (const auto& [requested, expected] : cases)
        EXPECT_EQ(normaliseMaxSide(requested), expected) << (requested ? std::to_string(*requested) : "none");
}

TEST(MaxSide, QualityIs72UpTo640And88Above) {
    EXPECT_EQ(jpegQuality(640), 72);
    EXPECT_EQ(jpegQuality(1280), 88);
    EXPECT_EQ(jpegQuality(1920), 88);
    EXPECT_EQ(jpegQuality(2560), 88);
}

// Keep is chosen when the source already fits (1024x768 and 1280x720 at 1280), Thumbnail only at
// 640, and Lanczos3 otherwise. Example: 1920x1080 at 1280 gives 1080·1280/1920 = 720. For a tall
// thumbnail 100x3000 at 640, 100·640/3000 = 21.3 becomes 21, and 1x5000 gives 0.128, raised to 1.
TEST(ScalePlan, FollowsTheSizeRulesToThePixel) {
    struct Case {
        Size source;
        std::uint32_t maxSide;
        ScalePlan expected;
    };
    // 3445·2560/4101 is 2150.4999 exactly, just under a half, yet 2151 is expected, so this is
    // another case that single-precision rounding decides.
    const Case cases[] = {
        {{3840, 2160}, 1920, {ScaleMethod::Lanczos3, {1920, 1080}}},
        {{3840, 2160}, 2560, {ScaleMethod::Lanczos3, {2560, 1440}}},
        {{3840, 2160}, 640, {ScaleMethod::Thumbnail, {640, 360}}},
        {{1920, 1080}, 1280, {ScaleMethod::Lanczos3, {1280, 720}}},
        {{1920, 1080}, 640, {ScaleMethod::Thumbnail, {640, 360}}},
        {{1024, 768}, 1280, {ScaleMethod::Keep, {1024, 768}}},
        {{1280, 720}, 1280, {ScaleMethod::Keep, {1280, 720}}},
        {{640, 480}, 640, {ScaleMethod::Keep, {640, 480}}},
        // An exact half rounds away from zero (500.5 → 501), not to even.
        {{2560, 1001}, 1280, {ScaleMethod::Lanczos3, {1280, 501}}},
        // Single precision: 3826·2560/4099 is 2389.4998… exactly but 2389.5 as a float, so 2390.
        {{4099, 3826}, 2560, {ScaleMethod::Lanczos3, {2560, 2390}}},
        {{3826, 4099}, 2560, {ScaleMethod::Lanczos3, {2390, 2560}}},
        {{4101, 3445}, 2560, {ScaleMethod::Lanczos3, {2560, 2151}}},
        // A strip would round to no rows at all; an image keeps at least one.
        {{10000, 3}, 1920, {ScaleMethod::Lanczos3, {1920, 1}}},
        // Thumbnails fit the box with the aspect kept and each side at least 1.
        {{1921, 1081}, 640, {ScaleMethod::Thumbnail, {640, 360}}},
        {{100, 3000}, 640, {ScaleMethod::Thumbnail, {21, 640}}},
        {{641, 641}, 640, {ScaleMethod::Thumbnail, {640, 640}}},
        {{5000, 10}, 640, {ScaleMethod::Thumbnail, {640, 1}}},
        {{1, 5000}, 640, {ScaleMethod::Thumbnail, {1, 640}}},
    };
    // Comparison uses ScalePlan equality on both method and size; the message prints the size
    // actually produced.
    for (const Case& c : cases) {
        const ScalePlan plan = planScale(c.source, c.maxSide);
        EXPECT_EQ(plan, c.expected) << c.source.width << "x" << c.source.height << " → " << c.maxSide << ": got "
                                    << plan.size.width << "x" << plan.size.height;
    }
}

TEST(WindowListing, TheSharedExclusionListIsTheOneTheInterfaceReads) {
    // SOLVA_EXCLUSIONS_FILE names a JSON array of strings; it must equal the compiled-in list
    // element for element and in the same order.
    std::ifstream file(SOLVA_EXCLUSIONS_FILE);
    const auto phrases = nlohmann::json::parse(file).get<std::vector<std::string>>();
    const auto embedded = excludedWindowPhrases();
    EXPECT_EQ(std::vector<std::string>(embedded.begin(), embedded.end()), phrases);
}

// Title and app name are trimmed; a blank title takes the app name; blank title and blank or
// absent app drop the window; an absent app name stays absent. Exclusion phrases match
// case-insensitively in the title or the app. A side below 64 drops the window (40x300, 300x63)
// while 64x64 is kept, and a zero side counts as unknown and is kept. Ids become decimal strings
// up to 4294967295.
TEST(WindowListing, DropsSystemSurfacesTinyWindowsAndNamelessOnes) {
    struct Case {
        const char* what;
        WindowCandidate window;
        std::optional<AppWindowSource> expected;
    };
    const Case cases[] = {
        {"document and editor", {42, "Relatório.odt - LibreOffice Writer", "LibreOffice", {800, 600}},
         AppWindowSource{"42", "Relatório.odt - LibreOffice Writer", "LibreOffice"}},
        {"trimmed", {7, "  Terminal \n", std::string(" xterm "), {0, 0}}, AppWindowSource{"7", "Terminal", "xterm"}},
        {"no title: the app names it", {8, "   ", "Spotify", {300, 300}}, AppWindowSource{"8", "Spotify", "Spotify"}},
        {"no title, no app", {9, "", std::nullopt, {300, 300}}, std::nullopt},
        {"no title, blank app", {9, "", std::string("  "), {300, 300}}, std::nullopt},
        {"title only: no app_name", {10, "Jogo", std::nullopt, {300, 300}}, AppWindowSource{"10", "Jogo", std::nullopt}},
        {"highest id", {4294967295u, "x", std::nullopt, {}}, AppWindowSource{"4294967295", "x", std::nullopt}},
        {"file manager", {1, "Documentos", "Windows Explorer", {800, 600}}, std::nullopt},
        {"explorer anywhere", {1, "Internet Explorer", std::nullopt, {800, 600}}, std::nullopt},
        {"taskbar by title", {1, "Taskbar", std::nullopt, {800, 600}}, std::nullopt},
        {"start menu host", {1, "Start", "StartMenuExperienceHost", {800, 600}}, std::nullopt},
        {"game bar", {1, "", "Xbox Game Bar", {800, 600}}, std::nullopt},
        {"window manager", {1, "", "DWM.exe", {800, 600}}, std::nullopt},
        {"desktop", {1, "Program Manager", std::nullopt, {800, 600}}, std::nullopt},
        {"upper case phrase", {1, "WIDGETS", std::nullopt, {800, 600}}, std::nullopt},
        {"portuguese phrase", {1, "Explorador de Arquivos", std::nullopt, {800, 600}}, std::nullopt},
        {"40 × 300", {1, "Barra", std::nullopt, {40, 300}}, std::nullopt},
        {"300 × 63", {1, "Barra", std::nullopt, {300, 63}}, std::nullopt},
        {"64 × 64", {1, "Quadrado", std::nullopt, {64, 64}}, AppWindowSource{"1", "Quadrado", std::nullopt}},
        {"size unknown", {1, "Sem tamanho", std::nullopt, {0, 0}}, AppWindowSource{"1", "Sem tamanho", std::nullopt}},
        {"one side unknown", {1, "Meio", std::nullopt, {0, 40}}, AppWindowSource{"1", "Meio", std::nullopt}},
    };
    for (const Case& c : cases) EXPECT_EQ(toAppWindowSource(c.window), c.expected) << c.what;
}

TEST(WindowListing, BrowserWordsMatchTheAppAndTheTitle) {
    const std::tuple<std::optional<std::string>, std::string, bool> cases[] = {
        {"Chromium", "Solva", true},
        {std::nullopt, "Notícias - Mozilla Firefox", true},
        {"msedge", "", true},
        {"Brave Browser", "x", true},
        {"Opera", "x", true},
        {"Safari", "x", true},
        {"Google Chrome", "Caixa de entrada", true},
        {"Editor de Texto", "notas.txt", false},
        {std::nullopt, "", false},
    };
    // windowMatchText joins app and title, so a browser word in either is enough; a window with no
    // app and an empty title never matches.
    for (const auto& [app, title, browser] : cases)
        EXPECT_EQ(looksLikeBrowser(windowMatchText(app, title)), browser) << title;
}

// The label is the trimmed device name, else the trimmed model name, else "Tela" with index + 1
// (index 2 gives "Tela 3"); the id is always "display-" with the index.
TEST(Displays, LabelsFallBackFromDeviceToModelToTela) {
    const std::tuple<DisplayNames, std::size_t, DisplaySource> cases[] = {
        {{" DP-1 ", "DELL U2720Q"}, 0, {"display-0", "DP-1"}},
        {{"", " DELL U2720Q\n"}, 1, {"display-1", "DELL U2720Q"}},
        {{"  ", ""}, 2, {"display-2", "Tela 3"}},
    };
    for (const auto& [names, index, expected] : cases) EXPECT_EQ(toDisplaySource(names, index), expected);
}

// An id is the exact lower-case prefix, at most one '+', then one or more digits with leading
// zeros allowed; the value must fit std::size_t, so its maximum parses and one more is rejected.
// Spaces, signs other than a single '+', and trailing letters all fail.
TEST(Displays, IdsNameAnIndexWithAnOptionalPlusAndDigitsOnly) {
    const std::pair<const char*, std::optional<std::size_t>> cases[] = {
        {"display-0", 0},
        {"display-2", 2},
        {"display-+2", 2},
        {"display-007", 7},
        {"display-18446744073709551615", std::numeric_limits<std::size_t>::max()},
        {"display-18446744073709551616", std::nullopt},
        {"display-99999999999999999999999", std::nullopt},
        {"display-", std::nullopt},
        {"display-+", std::nullopt},
        {"display--1", std::nullopt},
        {"display-++1", std::nullopt},
        {"display-1a", std::nullopt},
        {"display- 1", std::nullopt},
        {"Display-1", std::nullopt},
        {"1", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [id, expected] : cases) EXPECT_EQ(displayIndexFromId(id), expected) << id;
}

// An id that parses to an index in range wins, even over a display whose device name equals that
// id (display-0 picks index 0 in nameLikeAnId); otherwise an exact device or model name; otherwise
// the first display. Made-up "Tela" labels never match.
TEST(Displays, ACaptureRequestFindsItsDisplayOrFallsBackToTheFirst) {
    const std::vector<DisplayNames> two = {{"DP-1", ""}, {"", "HDMI Monitor"}};
    const std::vector<DisplayNames> nameLikeAnId = {{"", ""}, {"display-0", ""}};
    const std::tuple<const std::vector<DisplayNames>*, const char*, std::optional<std::size_t>> cases[] = {
        {&two, "display-1", 1},
        {&two, "display-+1", 1},
        {&two, "HDMI Monitor", 1},
        {&two, "DP-1", 0},
        {&two, "display-2", 0},  // a third display on a computer with two: the first
        {&two, "display-99999999999999999999999", 0},
        {&two, "Tela 2", 0},  // labels made up for nameless displays are not names
        {&nameLikeAnId, "display-0", 0},
        {&nameLikeAnId, "display-1", 1},
    };
    for (const auto& [displays, id, expected] : cases) EXPECT_EQ(resolveDisplay(*displays, id), expected) << id;
    // With no displays there is no fallback, so even display-0 gives no result.
    EXPECT_EQ(resolveDisplay({}, "display-0"), std::nullopt);
}

TEST(Sources, KindsAreExactWords) {
    EXPECT_EQ(parseSourceKind("display"), SourceKind::Display);
    EXPECT_EQ(parseSourceKind("window"), SourceKind::Window);
    EXPECT_EQ(parseSourceKind("browser"), SourceKind::Browser);
    // Kinds are exact lower-case words with no trimming, so "window " with a trailing space is
    // rejected.
    for (const char* other : {"", "Display", "app", "screen", "window "}) EXPECT_EQ(parseSourceKind(other), std::nullopt);
}

TEST(PlatformNames, ModelNameComesFromTheEdidMonitorNameDescriptor) {
    std::vector<std::uint8_t> edid(128, 0);
    // Writes one 18-byte descriptor at `at`: its tag byte at offset 3 and its text from offset 5,
    // padded with spaces to the end.
    auto put = [&](std::size_t at, std::uint8_t tag, const char* text) {
        edid[at + 3] = tag;
        std::size_t i = at + 5;
        for (const char* p = text; *p; ++p) edid[i++] = static_cast<std::uint8_t>(*p);
        while (i < at + 18) edid[i++] = ' ';
    };
    edid[54] = 0x12;  // a detailed timing descriptor comes first
    put(72, 0xFF, "SERIAL123\n");
    put(90, 0xFC, "DELL U2720Q\n");
    // Of the two text descriptors, only the one tagged 0xFC supplies the name, and its trailing
    // newline and padding are not part of the result.
    EXPECT_EQ(edidModelName(edid), "DELL U2720Q");
    // Byte 93 is the tag of the descriptor written at 90; retagging it leaves no name descriptor,
    // so the result is empty.
    edid[93] = 0xFE;
    EXPECT_EQ(edidModelName(edid), "");
    // A 60-byte block is too short to hold the descriptors at 72 and 90, and gives an empty name.
    EXPECT_EQ(edidModelName(std::vector<std::uint8_t>(60, 0)), "");
}

TEST(PlatformNames, DesktopEntryNamePrefersBrazilianPortuguese) {
    // Only the [Desktop Entry] section counts, whichever order the sections come in; Name[pt_BR]
    // wins over Name[pt], which wins over Name, and spaces around '=' and the value are trimmed.
    // An empty Name gives no result.
    EXPECT_EQ(desktopEntryName("[Desktop Entry]\nType=Application\nName=Text Editor\nName[pt_BR]=Editor de texto\n"
                               "Name[pt]=Editor\n[Desktop Action new]\nName=New Window\n"),
              "Editor de texto");
    EXPECT_EQ(desktopEntryName("[Desktop Action new]\nName=New Window\n[Desktop Entry]\nName = Chromium \n"), "Chromium");
    EXPECT_EQ(desktopEntryName("[Desktop Entry]\nName[pt]=Editor\n"), "Editor");
    EXPECT_EQ(desktopEntryName("[Desktop Entry]\nName=\nExec=x\n"), std::nullopt);
    EXPECT_EQ(desktopEntryName(""), std::nullopt);
}

TEST(Base64, StandardAlphabetWithPadding) {
    // Output is four characters for each started group of three bytes: one leftover byte gives two
    // '=' and two give one, while whole groups are unpadded. The last two byte cases show '/' and
    // '+' from the standard alphabet.
    const std::pair<std::vector<std::uint8_t>, const char*> cases[] = {
        {{}, ""},
        {{'f'}, "Zg=="},
        {{'f', 'o'}, "Zm8="},
        {{'f', 'o', 'o'}, "Zm9v"},
        {{'f', 'o', 'o', 'b'}, "Zm9vYg=="},
        {{'f', 'o', 'o', 'b', 'a', 'r'}, "Zm9vYmFy"},
        {{0xFF, 0xD8, 0xFF, 0xE0}, "/9j/4A=="},
        {{0xFB, 0xEF, 0xBE}, "++++"},
        {{0x00, 0x00, 0x00}, "AAAA"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(base64Encode(bytes), text);
}
