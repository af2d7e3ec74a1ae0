/*
 * Reaches native objects by member name through TypeInfo, with arguments and results carried as
 * Value. The CS_REFLECT blocks register Gadget and Note; tests then get a type from the registry
 * or from StaticType() and read, write or invoke on an object, or on null for static members. A
 * failed access returns an Outcome with an error text and a nil value. The remaining tests cover
 * Value itself, including its two holds on an object: a plain pointer that reads null once the
 * object is gone, and a shared_ptr that keeps it alive.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/Component.h"
#include "engine/Reflect.h"
#include "engine/SceneObject.h"
#include "engine/Transform.h"
#include "support/EngineFixture.h"

namespace cs::test {

// Has one member for each way of registering. _count is reachable only through the "count"
// property and its accessors, while the other private members are registered directly as fields.
class Gadget : public Component {
    CS_OBJECT(Gadget)
    int Add(int a, int b) const { return a + b + _bias; }
    static std::string Shout(std::string s) { return s + "!"; }
    // Read through the static property "Ins". It does not own the component, so the test that sets
    // it clears it again before the engine goes away.
    static Gadget* ins;
    int Count() const { return _count; }
    void SetCount(int c) { _count = c; }

private:
    int _bias = 0;  // private fields are reachable by name
    int _count = 0;
    float _speed = 1.5f;
    std::vector<int> _list;
    std::function<int(int)> _callback;
};
Gadget* Gadget::ins = nullptr;
CS_REFLECT(Gadget, "Test.Gadget") {
    // Naming the base lets a lookup carry on into Component, which is how "enabled" is found on a
    // Gadget.
    t.Base<Component>();
    t.Field("_bias", &Gadget::_bias);
    t.Field("_speed", &Gadget::_speed);
    t.Field("_list", &Gadget::_list);
    t.Field("_callback", &Gadget::_callback);
    t.Property("count", &Gadget::Count, &Gadget::SetCount);
    t.Method("Add", &Gadget::Add);
    // A lambda taking the object first registers as a method, so a type can offer calls its class
    // does not have.
    t.Method("Twice", [](Gadget& g, int x) { return g.Add(x, x); });
    // Calling an empty std::function throws, so an unset callback answers -1 instead.
    t.Method("Call", [](Gadget& g, int x) { return g._callback ? g._callback(x) : -1; });
    t.StaticMethod("Shout", &Gadget::Shout);
    t.StaticProperty("Ins", [] { return Gadget::ins; });
}

using ReflectionTest = EngineTest;

TEST_F(ReflectionTest, MembersByNameWithValues) {
    const TypeInfo* type = TypeRegistry::Instance().Find("Test.Gadget");
    ASSERT_NE(type, nullptr);
    EXPECT_TRUE(type->IsA(Component::StaticType()));
    EXPECT_EQ(type->Base(), &Component::StaticType());

    SceneObject& o = engine->CreateObject("o");
    Component* made = o.AddComponent(*type);
    ASSERT_NE(made, nullptr);
    // The cast holds because the component was created from Gadget's own TypeInfo.
    Gadget::ins = static_cast<Gadget*>(made);

    // The bias of 10 shows that calls reach this object: Add(1, 2) gives 13, and Twice(4) gives 4
    // + 4 + 10 = 18.
    EXPECT_TRUE(type->Set(made, "_bias", Value(10)).Ok());
    Value args[] = {Value(1), Value(2)};
    EXPECT_EQ(type->Invoke(made, "Add", args).value, Value(13));
    Value one[] = {Value(4)};
    EXPECT_EQ(type->Invoke(made, "Twice", one).value, Value(18));
    EXPECT_TRUE(type->Set(made, "count", Value(7)).Ok());
    EXPECT_EQ(type->Get(made, "count").value, Value(7));
    EXPECT_EQ(type->Get(made, "_speed").value, Value(1.5));
    EXPECT_TRUE(type->Set(made, "_speed", Value(2)).Ok()) << "an int converts to a float field";
    EXPECT_TRUE(type->Set(made, "_list", Value::MakeList({Value(1), Value(2)})).Ok());
    EXPECT_EQ(type->Get(made, "_list").value.AsList().size(), 2u);

    Value word[] = {Value("hey")};
    // Static members need no object, so null is accepted here, while an instance field refuses it.
    EXPECT_EQ(type->Invoke(nullptr, "Shout", word).value, Value("hey!"));
    EXPECT_EQ(type->Get(nullptr, "Ins").value.AsObject(), made);
    EXPECT_EQ(type->Get(made, "enabled").value, Value(true)) << "base members are found";

    // A callable value becomes a native callback.
    EXPECT_TRUE(type->Set(made, "_callback", Value::FromFunction([](std::span<const Value> a) {
                                                 return Value(a[0].AsInt() * 3);
                                             }))
                    .Ok());
    // The argument 4 goes out to the callback as a Value and comes back as an int: 4 * 3 = 12.
    EXPECT_EQ(type->Invoke(made, "Call", one).value, Value(12));
    Gadget::ins = nullptr;
}

TEST_F(ReflectionTest, UnknownOrWrongAccessAnswersWithAnError) {
    const TypeInfo& type = Gadget::StaticType();
    SceneObject& o = engine->CreateObject("o");
    Gadget& g = o.AddComponent<Gadget>();
    // The string comes first, and the expected error calls it argument 1, so arguments are counted
    // from one.
    Value text[] = {Value("x"), Value(1)};
    Value three[] = {Value(1), Value(2), Value(3)};
    // All the accesses run while this array is built, so every write has been tried before the
    // loop starts. A Value holds 64-bit integers, so 1 << 40 is a valid Value that still does not
    // fit the int field.
    struct Case {
        const char* what;
        Outcome outcome;
        const char* mentions;
    } cases[] = {
        {"missing field", type.Get(&g, "nope"), "no member nope"},
        {"missing method", type.Invoke(&g, "Nope", {}), "no method Nope"},
        {"wrong arity", type.Invoke(&g, "Add", three), "takes no 3 arguments"},
        {"wrong argument kind", type.Invoke(&g, "Add", text), "argument 1: expected int, got string"},
        {"wrong field kind", type.Set(&g, "_bias", Value("seven")), "expected int, got string"},
        {"read-only property", type.Set(&g, "isActiveAndEnabled", Value(true)), "read-only"},
        {"no object", type.Get(nullptr, "_bias"), "needs an object"},
        {"object of another type", type.Get(&o, "_bias"), "object is a SceneObject"},
        {"int out of range", type.Set(&g, "_bias", Value(int64_t{1} << 40)), "out of range"},
        // A whole float counts as an int only inside int64's range (converting it is undefined beyond).
        {"float beyond int64", type.Set(&g, "_bias", Value(0x1p63)), "expected int, got float"},
        {"float far beyond int64", type.Set(&g, "_bias", Value(8.9e112)), "expected int, got float"},
        // A float field takes no finite number that would round to an infinity.
        {"float out of range", type.Set(&g, "_speed", Value(1e39)), "1e+39 is out of range"},
        {"float out of range below", type.Set(&g, "_speed", Value(-1e39)), "out of range"},
        {"vector part out of range",
         o.GetTransform().GetType().Set(&o.GetTransform(), "localPosition",
                                        Value::MakeList({Value(1), Value(3e90)})),
         "out of range"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(c.outcome.Ok()) << c.what;
        EXPECT_THAT(c.outcome.error, ::testing::HasSubstr(c.mentions)) << c.what;
        EXPECT_TRUE(c.outcome.value.IsNil()) << c.what;
    }
    EXPECT_EQ(TypeRegistry::Instance().Find("No.Such.Type"), nullptr);
    EXPECT_EQ(type.Get(&g, "_bias").value, Value(0)) << "failed writes change nothing";
    EXPECT_EQ(type.Get(&g, "_speed").value, Value(1.5)) << "failed writes change nothing";
}

TEST_F(ReflectionTest, ObjectValuesReadNullAfterDestruction) {
    SceneObject& o = engine->CreateObject("o");
    Value v(&o);
    EXPECT_EQ(v.AsObject(), &o);
    engine->Destroy(&o);
    Step();
    // The kind outlasts the object: this is still an object value and not nil, though its pointer
    // now reads null.
    EXPECT_TRUE(v.IsObject());
    EXPECT_EQ(v.AsObject(), nullptr);
    EXPECT_EQ(v.ToString(), "null");
}

TEST(ValueTest, KindsStayDistinctAndContainersAreShared) {
    // Equality compares kinds before numbers, so 1, 1.0 and true all differ. The width of the C++
    // integer does not matter: int and int64_t both become Int.
    EXPECT_NE(Value(1), Value(1.0));
    EXPECT_NE(Value(true), Value(1));
    EXPECT_EQ(Value(int64_t{5}), Value(5));
    EXPECT_EQ(Value(1).GetKind(), Value::Kind::Int);
    EXPECT_EQ(Value(1.0f).GetKind(), Value::Kind::Float);
    EXPECT_EQ(Value(false).GetKind(), Value::Kind::Bool);
    EXPECT_EQ(Value(Bytes{1, 2}), Value(Bytes{1, 2}));

    Value list = Value::MakeList({Value(1)});
    Value alias = list;
    // Copying a Value copies a reference to the list, so the push through alias shows up in list.
    alias.AsList().push_back(Value("two"));
    EXPECT_EQ(list.AsList().size(), 2u) << "lists are shared by reference";
    EXPECT_EQ(list.At(1), Value("two"));
    // Reads that find nothing give nil and not an error: an index past the end, a missing key, or
    // Get on a value that is no map.
    EXPECT_TRUE(list.At(9).IsNil());

    Value map = Value::MakeMap({{"a", Value(1)}});
    EXPECT_EQ(map.Get("a"), Value(1));
    EXPECT_TRUE(map.Get("b").IsNil());
    EXPECT_TRUE(Value(3).Get("a").IsNil());
    EXPECT_EQ(Value(2.5).ToInt(), 2);
    // The int64 range is uneven: -2^63 is its minimum and converts, while 2^63 is one past its
    // maximum and gives nullopt, as NaN does.
    EXPECT_EQ(Value(-0x1p63).ToInt(), std::numeric_limits<int64_t>::min());
    for (double outside : {0x1p63, -0x1p64, 1e300, std::nan("")})
        EXPECT_EQ(Value(outside).ToInt(), std::nullopt) << outside;
    EXPECT_EQ(Value("x").ToFloat(), std::nullopt);
    EXPECT_EQ(Value::MakeList({Value(1), Value(true), Value("s")}).ToString(), "[1, True, s]");
}

}  // namespace cs::test

namespace cs::test {

// A record: a native object owned by reference count.
class Note : public Object {
    CS_OBJECT(Note)
    std::string text;
};
CS_REFLECT(Note, "Test.Note") {
    t.Base<Object>();
    t.Field("text", &Note::text);
}

TEST(RecordTest, ValuesShareOwnershipAndConvertBack) {
    // A weak pointer sees whether the record is alive without keeping it so.
    std::weak_ptr<Note> watch;
    {
        Value held;
        {
            auto note = std::make_shared<Note>();
            note->text = "hi";
            watch = note;
            // When the inner scope ends, held is the only owner left.
            held = Value(note);
        }
        ASSERT_FALSE(watch.expired()) << "the value keeps the record alive";
        EXPECT_TRUE(held.IsRecord());
        EXPECT_TRUE(held.IsObject());
        EXPECT_EQ(Note::StaticType().Get(held.AsObject(), "text").value, Value("hi"));
        std::shared_ptr<Note> back;
        std::string error;
        // Converting back yields another owner of the same object. The type is checked, so asking
        // for a Component below fails.
        EXPECT_TRUE(ValueConv<std::shared_ptr<Note>>::From(held, back, error));
        EXPECT_EQ(back.get(), held.AsObject());
        std::shared_ptr<Component> wrong;
        EXPECT_FALSE(ValueConv<std::shared_ptr<Component>>::From(held, wrong, error));
        EXPECT_EQ(held.ToString(), " (Test.Note)");
    }
    // Both held and back have gone out of scope, so nothing else may still own the record.
    EXPECT_TRUE(watch.expired());
}

}  // namespace cs::test
