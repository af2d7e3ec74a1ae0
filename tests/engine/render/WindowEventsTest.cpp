/*
 * Checks how SDL events turn into what the engine's UI sees: clicks, touches, field edits, back
 * presses, the screen size and the application hooks. The fixture's helpers fill an SDL_Event and
 * hand it straight to the translation, without SDL's own queue. Where a widget must react, a Step
 * follows before its state is compared. SDL counts y down from the top and the UI up from the
 * bottom, so y is flipped against the screen height, 720 unless a test resizes it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <SDL.h>

#include <string>
#include <vector>

#include "engine/Reflect.h"
#include "engine/render/WindowEvents.h"
#include "engine/ui/Button.h"
#include "engine/ui/InputField.h"
#include "engine/ui/UiFixture.h"

namespace cs::test {

using ::testing::ElementsAre;

namespace {
// Outlives a single test, so the fixture's constructor empties it to keep one test's hooks out of
// the next.
std::vector<std::string> gHooks;
}

// Notes the application hooks it gets.
class AppHookProbe : public Component {
    CS_OBJECT(AppHookProbe)
    void OnApplicationPause(bool paused) override { gHooks.push_back(paused ? "pause" : "resume"); }
    void OnApplicationFocus(bool focused) override { gHooks.push_back(focused ? "focus" : "blur"); }
};
CS_REFLECT(AppHookProbe, "Test.AppHookProbe") {
    t.Base<Component>();
}

// Window events made by hand and handed to the translation a window's event loop uses.
class WindowEventsTest : public UiTest {
protected:
    WindowEventsTest() { gHooks.clear(); }

    void Send(const SDL_Event& e) { events.Handle(e); }
    // Fills the button member of the event union, so it suits presses and releases, not motion.
    // The state field stays 0 (SDL_RELEASED) even for a press, so the translation has to go by the
    // type.
    void Mouse(Uint32 type, int x, int y, Uint32 which = 0, Uint8 button = SDL_BUTTON_LEFT) {
        SDL_Event e{};
        e.type = type;
        e.button.which = which;
        e.button.button = button;
        e.button.x = x;
        e.button.y = y;
        Send(e);
    }
    // SDL gives finger positions as fractions of the window from its top left: 0.25 and 0.25 of
    // 1280x720 are 320 across and 180 down, the UI's y 540.
    void Finger(Uint32 type, SDL_FingerID finger, float x, float y, SDL_TouchID device = 7) {
        SDL_Event e{};
        e.type = type;
        e.tfinger.touchId = device;
        e.tfinger.fingerId = finger;
        e.tfinger.x = x;
        e.tfinger.y = y;
        Send(e);
    }
    // No key up follows, so a held key is shown by the repeat flag alone.
    void Key(SDL_Keycode key, bool repeat = false, Uint16 mod = KMOD_NONE) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.sym = key;
        e.key.keysym.mod = mod;
        e.key.repeat = repeat ? 1 : 0;
        Send(e);
    }
    void Text(const char* utf8) {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        SDL_strlcpy(e.text.text, utf8, sizeof e.text.text);
        Send(e);
    }
    void Window(SDL_WindowEventID id, int data1 = 0, int data2 = 0) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.event = static_cast<Uint8>(id);
        e.window.data1 = data1;
        e.window.data2 = data2;
        Send(e);
    }

    WindowEvents events;
};

TEST_F(WindowEventsTest, MouseButtonsClickInUiCoordinatesLeavingOutTouchMadeMice) {
    int clicks = 0;
    Panel("Ok", 100, 600, 200, 50).AddComponent<Button>().OnClick().AddListener([&clicks] { ++clicks; });
    Mouse(SDL_MOUSEBUTTONDOWN, 150, 100);  // SDL's y 100 is the UI's 620
    Mouse(SDL_MOUSEBUTTONUP, 150, 100);
    Step();
    EXPECT_EQ(clicks, 1);
    // SDL's y 620 is the UI's 100, below the button's 600 to 650. The touch-made and right-button
    // pairs do hit it, so they must be dropped by source and by button.
    Mouse(SDL_MOUSEBUTTONDOWN, 150, 620);
    Mouse(SDL_MOUSEBUTTONUP, 150, 620);
    Mouse(SDL_MOUSEBUTTONDOWN, 150, 100, SDL_TOUCH_MOUSEID);
    Mouse(SDL_MOUSEBUTTONUP, 150, 100, SDL_TOUCH_MOUSEID);
    Mouse(SDL_MOUSEBUTTONDOWN, 150, 100, 0, SDL_BUTTON_RIGHT);
    Mouse(SDL_MOUSEBUTTONUP, 150, 100, 0, SDL_BUTTON_RIGHT);
    Step();
    EXPECT_EQ(clicks, 1) << "off the button, made from a touch, the right button";
}

TEST_F(WindowEventsTest, AStillMouseStaysOverWhatIsUnderItWhenTheWindowGrowsTaller) {
    SceneObject& o = Box("Ok", 100, -150, 200, 50);  // 100..150 from the top, whatever the height
    o.GetTransform().SetAnchorMin({0, 1});
    o.GetTransform().SetAnchorMax({0, 1});
    o.AddComponent<Image>();
    auto& button = o.AddComponent<Button>();
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.x = 150;
    motion.motion.y = 120;
    Send(motion);
    Step();
    ASSERT_EQ(button.GetState(), Selectable::State::Highlighted);
    // At height 720 the pointer is at the UI's y 600 and the button spans 570 to 620; at 900 they
    // become 780 and 750 to 800. No motion event comes with the resize, so the position must be
    // worked out again: 600 would now miss the button.
    Window(SDL_WINDOWEVENT_SIZE_CHANGED, 1280, 900);
    Step(2);
    EXPECT_EQ(button.GetState(), Selectable::State::Highlighted) << "the pointer is still over it";
    EXPECT_EQ(input().MousePosition(), (Vector2{150, 780}));
    Device::SetScreenSize(1280, 720);
}

TEST_F(WindowEventsTest, FingersBecomeTouchesWithSmallIdsAndClick) {
    int clicks = 0;
    Panel("Ok", 0, 360, 640, 360).AddComponent<Button>().OnClick().AddListener([&clicks] { ++clicks; });
    Finger(SDL_FINGERDOWN, 1001, 0.25f, 0.25f);  // (320, 540) in the UI
    Finger(SDL_FINGERDOWN, 1002, 0.75f, 0.75f, 8);
    Step();
    ASSERT_EQ(input().TouchCount(), 2);
    EXPECT_EQ(input().GetTouch(0)->fingerId, 0);
    EXPECT_EQ(input().GetTouch(0)->position, (Vector2{320, 540}));
    EXPECT_EQ(input().GetTouch(1)->fingerId, 1);
    EXPECT_EQ(input().GetTouch(1)->position, (Vector2{960, 180}));

    // A finger lifted in this frame is still listed, as Ended at its last position, so the count
    // stays 2; the unknown finger 5 must not add a third.
    Finger(SDL_FINGERMOTION, 1001, 0.5f, 0.25f);
    Finger(SDL_FINGERUP, 1001, 0.5f, 0.25f);
    Finger(SDL_FINGERMOTION, 5, 0.1f, 0.1f);  // never went down
    Step();
    EXPECT_EQ(clicks, 1);
    ASSERT_EQ(input().TouchCount(), 2);
    EXPECT_EQ(input().GetTouch(0)->phase, TouchPhase::Ended);
    EXPECT_EQ(input().GetTouch(0)->position, (Vector2{640, 540}));
    EXPECT_EQ(input().GetTouch(1)->phase, TouchPhase::Stationary);

    // Finger 1001 is gone after its Ended frame, which frees id 0 for 1003. The list keeps 1002
    // first, so the new touch is at index 1.
    Finger(SDL_FINGERDOWN, 1003, 0.1f, 0.1f);
    Finger(SDL_FINGERDOWN, 1, 0.1f, 0.1f, SDL_MOUSE_TOUCHID);  // made from the mouse
    Step();
    ASSERT_EQ(input().TouchCount(), 2);
    EXPECT_EQ(input().GetTouch(1)->fingerId, 0) << "a freed id is taken again";
}

TEST_F(WindowEventsTest, TypedTextEditingKeysAndEscapeReachTheirTargets) {
    auto& field = Panel("Name", 100, 100, 300, 50).AddComponent<InputField>();
    std::vector<std::string> ends;
    field.OnEndEdit().AddListener([&](const std::string& s) { ends.push_back(s); });
    int backs = 0;
    const int listener = input().AddBackListener([&backs] { ++backs; });
    Mouse(SDL_MOUSEBUTTONDOWN, 150, 600);
    Mouse(SDL_MOUSEBUTTONUP, 150, 600);
    Step();
    ASSERT_TRUE(field.IsFocused());
    Text("ab");
    // These three bytes are one UTF-8 character. The first Backspace removes it whole and the
    // repeated one removes the b; the key press of a adds no letter.
    Text("\xE4\xBD\xA0");
    Key(SDLK_BACKSPACE);
    Key(SDLK_BACKSPACE, true);
    Key(SDLK_a);
    Step();
    EXPECT_EQ(field.GetText(), "a") << "a held Backspace repeats";
    Key(SDLK_RETURN);
    Key(SDLK_RETURN, true);
    Step();
    EXPECT_THAT(ends, ElementsAre("a")) << "one submit, the repeat left out";
    Key(SDLK_ESCAPE);
    Key(SDLK_ESCAPE, true);
    Key(SDLK_AC_BACK);
    Step();
    EXPECT_EQ(backs, 2) << "Escape and the back key, without repeats";
    input().RemoveBackListener(listener);
}

TEST_F(WindowEventsTest, ArrowsHomeEndDeleteAndCtrlAEditTheFocusedField) {
    auto& field = Panel("Name", 100, 100, 300, 50).AddComponent<InputField>();
    field.SetText("abcd");
    field.ActivateInputField();
    struct Case {
        SDL_Keycode key;
        Uint16 mod;
        bool repeat;
        std::string text;
        int anchor, caret;
    };
    // The cases run in order on one field, each starting from the selection the last one left.
    // With 1 to 4 selected, a plain Left goes to the selection's start, 1, not one step back to 3;
    // Delete then takes the b after the caret.
    const Case cases[] = {
        {SDLK_HOME, KMOD_NONE, false, "abcd", 0, 0},
        {SDLK_RIGHT, KMOD_NONE, false, "abcd", 1, 1},
        {SDLK_RIGHT, KMOD_LSHIFT, true, "abcd", 1, 2},  // held: it repeats
        {SDLK_END, KMOD_RSHIFT, false, "abcd", 1, 4},
        {SDLK_LEFT, KMOD_NONE, false, "abcd", 1, 1},
        {SDLK_DELETE, KMOD_NONE, false, "acd", 1, 1},
        {SDLK_a, KMOD_NONE, false, "acd", 1, 1},  // typed letters come as text input
        {SDLK_a, KMOD_LCTRL, false, "acd", 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(SDL_GetKeyName(c.key) + std::string(c.mod ? " with a modifier" : ""));
        Key(c.key, c.repeat, c.mod);
        Step();
        EXPECT_EQ(field.GetText(), c.text);
        EXPECT_EQ(field.GetSelectionAnchorPosition(), c.anchor);
        EXPECT_EQ(field.GetCaretPosition(), c.caret);
    }
}

TEST_F(WindowEventsTest, ResizeRelaysTheCanvasAndFocusAndMinimiseSendTheApplicationHooks) {
    canvasObject->AddComponent<AppHookProbe>();
    Step();
    Window(SDL_WINDOWEVENT_SIZE_CHANGED, 800, 600);
    Step();
    EXPECT_EQ(Device::ScreenWidth(), 800);
    EXPECT_EQ(canvasObject->GetTransform().GetRect().width, 800);
    EXPECT_EQ(canvasObject->GetTransform().GetRect().height, 600);

    // Of the eleven events below, four change nothing: the second focus loss, HIDDEN after
    // MINIMIZED, the 0x0 size and SHOWN after RESTORED. The other seven give one hook each. No
    // Step comes before the check, so the hooks have to be sent while the event is handled.
    Window(SDL_WINDOWEVENT_FOCUS_GAINED);
    Window(SDL_WINDOWEVENT_FOCUS_LOST);
    Window(SDL_WINDOWEVENT_FOCUS_LOST);
    Window(SDL_WINDOWEVENT_MINIMIZED);
    Window(SDL_WINDOWEVENT_HIDDEN);
    Window(SDL_WINDOWEVENT_SIZE_CHANGED, 0, 0);
    Window(SDL_WINDOWEVENT_RESTORED);
    Window(SDL_WINDOWEVENT_SHOWN);
    Window(SDL_WINDOWEVENT_FOCUS_GAINED);
    SDL_Event e{};
    e.type = SDL_APP_WILLENTERBACKGROUND;
    Send(e);
    e.type = SDL_APP_DIDENTERFOREGROUND;
    Send(e);
    EXPECT_THAT(gHooks, ElementsAre("focus", "blur", "pause", "resume", "focus", "pause", "resume"))
        << "each change once";
    EXPECT_EQ(Device::ScreenWidth(), 800) << "a minimised window keeps the last real size";
    Device::SetScreenSize(1280, 720);
}

// SDL's text input runs with the dummy video driver, so following the focus is checked for real.
TEST_F(WindowEventsTest, TextInputRunsWhileAnInputFieldIsFocused) {
    // The hint is read when the video subsystem starts, so it has to be set before that.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) GTEST_SKIP() << "no dummy video driver: " << SDL_GetError();
    auto& field = Panel("Name", 100, 100, 300, 50).AddComponent<InputField>();
    // Called by hand after each change of focus, because it compares the focus with SDL's state
    // only when called.
    events.FollowTextFocus();
    EXPECT_FALSE(SDL_IsTextInputActive()) << "off without a focused field";
    field.ActivateInputField();
    events.FollowTextFocus();
    EXPECT_TRUE(SDL_IsTextInputActive());
    field.DeactivateInputField();
    events.FollowTextFocus();
    EXPECT_FALSE(SDL_IsTextInputActive()) << "an unfocused field, though still selected";
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_SetHint(SDL_HINT_VIDEODRIVER, nullptr);
}

}  // namespace cs::test
