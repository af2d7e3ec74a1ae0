/*
 * Measures the same strings at two sizes, first without a window and then with a hidden one, and
 * requires equal results.
 */
#include <SDL.h>
#include <gtest/gtest.h>

#include "engine/FontLibrary.h"

namespace cs::test {

// Text sizes come from the font alone, so a window changes nothing.
TEST(TextWindowTest, PreferredSizesAreTheSameHeadlessAndUnderAWindow) {
    const char* texts[] = {"你好", "欢迎来到牌桌", "Guest 登录 1234"};
    std::vector<TextSize> headless;
    for (const char* t : texts)
        for (int size : {18, 36}) headless.push_back(*FontLibrary::Instance().Measure(t, "default", size, false));

    // SDL picks its video driver during initialisation, so the hint must come first. The dummy
    // driver needs no display.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_Window* window = SDL_CreateWindow("measure", 0, 0, 640, 480, SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    // Both passes nest their loops in the same order, so a running index pairs each measurement
    // with its headless counterpart.
    size_t i = 0;
    for (const char* t : texts)
        for (int size : {18, 36}) {
            TextSize windowed = *FontLibrary::Instance().Measure(t, "default", size, false);
            EXPECT_EQ(windowed.width, headless[i].width) << t << " at " << size;
            EXPECT_EQ(windowed.height, headless[i].height) << t << " at " << size;
            EXPECT_GT(windowed.width, 0);
            ++i;
        }
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace cs::test
