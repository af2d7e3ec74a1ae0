// The sample sub-game's rule (content/subgames/101_doudizhu/code/DouDiZhu/Rule.lua), alone in a
// script domain: the deal, what a play may be, what beats what, and the opponents' answers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "scripthost/ScriptFixture.h"
#include "tools/pack/PackFixture.h"

namespace cs::test {
namespace {

// Cards written as their names, "9 9 K 小王": each of the rank's suits in turn, ids in order.
constexpr const char* kHelpers = R"(
local Rule = DouDiZhu.Rule
local ranks = {}
for rank, name in pairs(Rule.Names) do ranks[name] = rank end
function Cards(text)
    local cards, seen = {}, {}
    for name in string.gmatch(text, "%S+") do
        local rank = assert(ranks[name], name)
        seen[rank] = (seen[rank] or 0) + 1
        local suit = rank >= Rule.SmallJoker and "joker" or Rule.Suits[seen[rank]]
        cards[#cards + 1] = {rank = rank, suit = suit, id = #cards + 1}
    end
    return cards
end
function Play(text)
    return text ~= "" and Rule.Classify(Cards(text)) or nil
end
function Names(cards)
    if cards == nil then return "none" end
    local names = {}
    for _, card in ipairs(cards) do names[#names + 1] = Rule.Names[card.rank] end
    return table.concat(names, " ")
end
)";

class DouDiZhuRuleTest : public ScriptTest {
protected:
    DouDiZhuRuleTest() {
        const fs::path rule = SampleContent() / "subgames/101_doudizhu/code/DouDiZhu/Rule.lua";
        Run(ReadText(rule), "DouDiZhu/Rule.lua");
        Run(kHelpers, "Test/Helpers.lua");
    }
    std::string Text(const std::string& body) { return Eval(body).ToString(); }
};

// A deal from a seed: nine sorted cards each and three face down, every card of the 30 once;
// the same seed deals the same hands, another seed others.
TEST_F(DouDiZhuRuleTest, TheDealIsWholeSortedAndFollowsItsSeed) {
    EXPECT_EQ(Text(R"(
        local hands, rest = DouDiZhu.Rule.Deal(42)
        local seen, count = {}, 0
        for _, cards in ipairs({hands[1], hands[2], hands[3], rest}) do
            for i, card in ipairs(cards) do
                if seen[card.id] then return "twice: " .. card.id end
                seen[card.id] = true
                count = count + 1
                local following = cards[i + 1]
                if cards ~= rest and following and following.rank > card.rank then return "unsorted" end
            end
        end
        return #hands[1] .. " " .. #hands[2] .. " " .. #hands[3] .. " " .. #rest .. " " .. count)"),
              "9 9 9 3 30");
    const std::string deal = "local h = DouDiZhu.Rule.Deal(%s) return Names(h[1]) .. '|' .. Names(h[2])";
    const auto dealt = [&](const std::string& seed) {
        std::string body = deal;
        body.replace(body.find("%s"), 2, seed);
        return Text(body);
    };
    EXPECT_EQ(dealt("7"), dealt("7"));
    EXPECT_NE(dealt("7"), dealt("8"));
    EXPECT_EQ(dealt("0"), dealt("1")) << "seeds are taken into 1 .. 2^31 - 2";
    EXPECT_EQ(dealt("7.9"), dealt("7")) << "a fraction is dropped";
    EXPECT_EQ(dealt("'x'"), dealt("1")) << "a seed that is no number";
}

// What the picked cards make on a table, or why they are refused.
TEST_F(DouDiZhuRuleTest, APlayIsASingleOrAPairThatBeatsTheTable) {
    const struct {
        const char* picked;
        const char* table;  // "" : a free table
        const char* result;
    } cases[] = {
        {"", "", "refused: 请先选择要出的牌"},
        {"9", "", "9"},
        {"K K", "", "对K"},
        {"K A", "", "refused: 只能出单张或对子"},
        {"K K K", "", "refused: 只能出单张或对子"},
        {"小王 大王", "", "refused: 只能出单张或对子"},
        {"A", "K", "A"},
        {"K", "K", "refused: K压不过上家的K"},
        {"10", "K", "refused: 10压不过上家的K"},
        {"大王", "小王", "大王"},
        {"2", "小王", "refused: 2压不过上家的小王"},
        {"Q Q", "J J", "对Q"},
        {"J J", "Q Q", "refused: 对J压不过上家的对Q"},
        {"A", "9 9", "refused: 要出对子，才能压过上家的对9"},
        {"A A", "9", "refused: 要出单张，才能压过上家的9"},
    };
    for (const auto& c : cases) {
        const std::string body = std::string("local play, why = DouDiZhu.Rule.Check(Cards('") + c.picked +
                                 "'), Play('" + c.table +
                                 "')) return play and DouDiZhu.Rule.Describe(play) or 'refused: ' .. why";
        EXPECT_EQ(Text(body), c.result) << c.picked << " on " << c.table;
    }
}

// An opponent's answer: the smallest play that beats the table, the lowest rank on a free table
// (as a pair when it can), nothing when nothing beats it.
TEST_F(DouDiZhuRuleTest, TheAnswerIsTheSmallestPlayThatBeatsTheTable) {
    const struct {
        const char* hand;
        const char* table;
        const char* answer;
    } cases[] = {
        {"大王 A K 9", "", "9"},
        {"A K 9 9", "", "9 9"},
        {"大王 A K 9", "10", "K"},
        {"大王 A K 9", "2", "大王"},
        {"大王 A K 9", "大王", "none"},
        {"A A K K 9", "Q Q", "K K"},
        {"A A K K 9", "9", "K"},
        {"大王 小王 A", "K K", "none"},
    };
    for (const auto& c : cases) {
        const std::string body =
            std::string("return Names(DouDiZhu.Rule.Answer(DouDiZhu.Rule.Sort(Cards('") + c.hand + "')), Play('" +
            c.table + "')))";
        EXPECT_EQ(Text(body), c.answer) << c.hand << " on " << c.table;
    }
    EXPECT_EQ(Text("local hand = Cards('A K K 9') return Names(DouDiZhu.Rule.Remove(hand, {hand[2], hand[4]}))"),
              "A K");
}

}  // namespace
}  // namespace cs::test
