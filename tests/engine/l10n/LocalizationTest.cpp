#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/Assets.h"
#include "engine/Log.h"
#include "engine/Reflect.h"
#include "engine/SceneObject.h"
#include "engine/l10n/LocalizationService.h"
#include "engine/l10n/LocalizedImage.h"
#include "engine/l10n/LocalizedText.h"
#include "support/EngineFixture.h"

namespace cs::test {

namespace {

// Stands in for a UI text: a registered "text" property.
class Label : public Component {
    CS_OBJECT(Label)
    std::string shown;
    int sets = 0;
};
// The localised component is handed no reference to the label. It has to find this property by its
// registered name among the components of its object.
CS_REFLECT(Label, "Test.L10nLabel") {
    t.Base<Component>();
    t.Property(
        "text", [](const Label& l) { return l.shown; },
        [](Label& l, std::string text) {
            l.shown = std::move(text);
            ++l.sets;
        });
}

// Stands in for a UI image: a "picture" property holding a picture asset.
class Picture : public Component {
    CS_OBJECT(Picture)
    PictureAsset* shown = nullptr;
};
CS_REFLECT(Picture, "Test.L10nPicture") {
    t.Base<Component>();
    t.Property(
        "picture", [](const Picture& p) { return p.shown; },
        [](Picture& p, PictureAsset* a) { p.shown = a; });
}

}  // namespace

using ::testing::ElementsAre;

// Mixes the awkward cases of a real table: a byte order mark, CRLF line ends, a comma and a line
// break inside quotes, doubled quotes, a row of empty cells that is skipped, and a key whose
// English cell is empty.
constexpr std::string_view kTable =
    "\xEF\xBB\xBF"
    "key,zh-CN,en\r\n"
    "greeting,你好,Hello\r\n"
    "rules,\"先出牌，再摸牌\",\"Play a card, then draw\nand pass\"\r\n"
    "quote,\"他说\"\"好\"\"\",\"He said \"\"fine\"\"\"\r\n"
    ",,\r\n"
    "flag,flag_zh.png,flag_en.png\r\n"
    "untranslated,只有中文,\r\n";

class LocalizationTest : public EngineTest {
protected:
    // Clearing first removes whatever an earlier test left in the shared service. Only warnings
    // are collected, so other log types do not disturb the counts.
    LocalizationTest() {
        LocalizationService::Clear();
        _log = Log::AddListener([this](const std::string& message, const std::string&, LogType type) {
            if (type == LogType::Warning) warnings.push_back(message);
        });
    }
    // The listener captures this and must go before the members it writes to. The resolver is
    // reset because a test may have installed one that refers to its own local variables.
    ~LocalizationTest() override {
        Log::RemoveListener(_log);
        LocalizationService::Clear();
        LocalizationService::SetPictureResolver(nullptr);
    }
    // ASSERT leaves only this helper, so after a failed import the calling test still continues.
    void Import(std::string_view csv) {
        std::string error;
        ASSERT_TRUE(LocalizationService::ImportCsv(csv, &error)) << error;
    }

    std::vector<std::string> warnings;

private:
    int _log;
};

TEST_F(LocalizationTest, ImportsATableAndSwitchesLanguage) {
    Import(kTable);
    EXPECT_THAT(LocalizationService::Languages(), ElementsAre("zh-CN", "en"));
    EXPECT_EQ(LocalizationService::CurrentLanguage(), "zh-CN") << "the first language until one is chosen";
    EXPECT_EQ(LocalizationService::GetText("greeting"), "你好");
    EXPECT_EQ(LocalizationService::GetText("rules"), "先出牌，再摸牌");

    std::vector<std::string> heard;
    const int id =
        LocalizationService::AddLanguageListener([&](const std::string& l) { heard.push_back(l); });
    ASSERT_TRUE(LocalizationService::SetLanguage("en"));
    // Choosing the current language again must not notify: the listener has to hear "en" once, not
    // twice.
    LocalizationService::SetLanguage("en");
    EXPECT_THAT(heard, ElementsAre("en")) << "only changes are told";
    EXPECT_EQ(LocalizationService::GetText("rules"), "Play a card, then draw\nand pass");
    EXPECT_EQ(LocalizationService::GetText("quote"), "He said \"fine\"");
    // An empty language name is refused.
    EXPECT_FALSE(LocalizationService::SetLanguage(""));
    LocalizationService::RemoveLanguageListener(id);
    // The language does change here, but the listener has been removed, so its list stays as it
    // was.
    LocalizationService::SetLanguage("zh-CN");
    EXPECT_THAT(heard, ElementsAre("en"));
    EXPECT_TRUE(warnings.empty());
}

TEST_F(LocalizationTest, AMissingTextGivesTheKeyAndOneWarning) {
    Import(kTable);
    LocalizationService::SetLanguage("en");
    // Two keys looked up three times make six misses, of which only the first for each key may
    // warn.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(LocalizationService::GetText("no.such.key"), "no.such.key");
        EXPECT_EQ(LocalizationService::GetText("untranslated"), "untranslated")
            << "an empty cell is untranslated";
    }
    EXPECT_EQ(warnings.size(), 2u) << "one warning per key";
}

TEST_F(LocalizationTest, ABadTableChangesNothing) {
    // The good table maps hello to "Hello". Most of the bad ones carry "Hi" for the same key, so
    // an import that applied rows before finding the error would show up in the lookup.
    Import("key,en\nhello,Hello\n");
    const std::string_view bad[] = {
        "id,en\nhello,Hi\n",          // no key column
        "key,en,en\nhello,Hi,Hey\n",  // a language twice
        "key,en,\nhello,Hi,Hey\n",    // a column without a language
        "key,en\nhello,Hi,extra\n",   // more fields than the header
        "key,en\n,orphan\n",          // text without a key
        "key,en\nhello,\"Hi\n",       // unclosed quote
        "",
    };
    for (std::string_view csv : bad) {
        std::string error;
        EXPECT_FALSE(LocalizationService::ImportCsv(csv, &error)) << csv;
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(LocalizationService::GetText("hello"), "Hello") << csv;
    }
}

TEST_F(LocalizationTest, LocalizedTextFollowsTheLanguageWhileEnabled) {
    Import(kTable);
    SceneObject& o = engine->CreateObject("title");
    // Inactive while the key is set, so that the component first looks up its text when the object
    // is activated.
    o.SetActive(false);
    Label& label = o.AddComponent<Label>();
    LocalizedText& localized = o.AddComponent<LocalizedText>();
    ASSERT_TRUE(LocalizedText::StaticType().Set(&localized, "_key", Value("greeting")).Ok());
    o.SetActive(true);
    EXPECT_EQ(label.shown, "你好");

    LocalizationService::SetLanguage("en");
    EXPECT_EQ(label.shown, "Hello");

    localized.SetEnabled(false);
    LocalizationService::SetLanguage("zh-CN");
    EXPECT_EQ(label.shown, "Hello") << "a disabled component does not listen";
    localized.SetEnabled(true);
    EXPECT_EQ(label.shown, "你好") << "enabling refreshes";

    // The table has the same key with a new text. The label is checked only after an explicit
    // refresh.
    Import("key,zh-CN\ngreeting,您好\n");
    localized.Refresh();
    EXPECT_EQ(label.shown, "您好");
    // Changing the key updates the label at once. "quote" exists only in the first table, so
    // finding it shows that the second import added to the loaded texts and did not replace them.
    localized.SetKey("quote");
    EXPECT_EQ(label.shown, "他说\"好\"");

    engine->DestroyImmediate(&o);
    LocalizationService::SetLanguage("en");  // the destroyed component no longer listens
    EXPECT_TRUE(warnings.empty());
}

TEST_F(LocalizationTest, LocalizedImageShowsThePictureNamedForTheLanguage) {
    Import(kTable);
    PictureAsset& zh = engine->CreateAsset<PictureAsset>();
    PictureAsset& en = engine->CreateAsset<PictureAsset>();
    // The table cell holds a picture name, and this callback turns it into an asset. Here it knows
    // two names and gives null for others.
    LocalizationService::SetPictureResolver([&](const std::string& name) -> PictureAsset* {
        if (name == "flag_zh.png") return &zh;
        if (name == "flag_en.png") return &en;
        return nullptr;
    });
    SceneObject& o = engine->CreateObject("flag");
    o.SetActive(false);
    Picture& picture = o.AddComponent<Picture>();
    // The key is set before activation, so the first picture appears as soon as the object becomes
    // active.
    o.AddComponent<LocalizedImage>().SetKey("flag");
    o.SetActive(true);
    EXPECT_EQ(picture.shown, &zh);
    LocalizationService::SetLanguage("en");
    EXPECT_EQ(picture.shown, &en);
}

}  // namespace cs::test
