// Decoding of web-service answers within their bounds.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "web/WebAnswer.h"

namespace cs::test {
namespace {

using ::testing::HasSubstr;

// Nested(2) gives "[[]]": the depth equals the argument.
std::string Nested(int depth) {
    return std::string(static_cast<size_t>(depth), '[') + std::string(static_cast<size_t>(depth), ']');
}

// Numbers(3) gives "[0,0,0]", which is four values once the list itself is counted.
std::string Numbers(size_t count) {
    std::string text = "[";
    for (size_t i = 0; i < count; ++i) text += i ? ",0" : "0";
    return text + "]";
}

TEST(WebAnswerTest, ValuesKeepTheirKindsAndTheBoundsRefuseTheRest) {
    std::string error;
    const auto value = web::DecodeJson(
        R"({"n": 7, "big": 18446744073709551615, "f": 1.5, "s": "文", "b": true, "z": null, "l": [1, {"k": "v"}]})",
        &error);
    ASSERT_TRUE(value) << error;
    EXPECT_EQ(value->Get("n"), Value(int64_t{7}));
    // The number fits an unsigned 64-bit integer but not the signed one used for integers, so it
    // is kept as a float.
    EXPECT_TRUE(value->Get("big").IsFloat()) << "beyond 64 bits";
    EXPECT_EQ(value->Get("f"), Value(1.5));
    EXPECT_EQ(value->Get("s"), Value("文"));
    EXPECT_EQ(value->Get("b"), Value(true));
    EXPECT_TRUE(value->Get("z").IsNil());
    EXPECT_EQ(value->Get("l").At(1).Get("k"), Value("v"));

    // Depth and value count are tried at the last size taken and the first refused. The oversized
    // text is all spaces, which is not JSON either, so the expected message shows that the size is
    // checked before parsing.
    struct Case {
        std::string text;
        const char* error;  // nullptr: decoded
    } cases[] = {
        {Nested(web::kMaxJsonDepth), nullptr},
        {Nested(web::kMaxJsonDepth + 1), "nested more than 32 deep"},
        {Numbers(web::kMaxJsonValues - 1), nullptr},  // the list itself is one value
        {Numbers(web::kMaxJsonValues), "more than 100000 values"},
        {std::string(web::kMaxAnswerBytes + 1, ' '), "more than the 1048576 taken"},
        {"<html></html>", "not JSON"},
        {"", "not JSON"},
        {"[1, 2", "not JSON"},
    };
    for (const Case& c : cases) {
        // Cleared for each case so that a message left by the previous one cannot satisfy the
        // check.
        error.clear();
        const auto decoded = web::DecodeJson(c.text, &error);
        if (c.error) {
            EXPECT_FALSE(decoded) << c.error;
            EXPECT_THAT(error, HasSubstr(c.error));
        } else {
            EXPECT_TRUE(decoded) << error;
        }
    }
}

}  // namespace
}  // namespace cs::test
