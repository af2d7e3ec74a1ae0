#include <gtest/gtest.h>

#include <latch>
#include <memory>
#include <thread>
#include <vector>

#include "engine/Object.h"
#include "engine/Value.h"

namespace cs::test {
namespace {

// An object's cell is made by the first handle asked for; threads asking at
// once must still end up with one cell, or some handles would never see the
// object go.
TEST(ObjectHandleTest, HandlesMadeAtOnceShareOneCellThatOutlivesTheObject) {
    constexpr int kThreads = 8;
    auto object = std::make_unique<Object>();
    std::vector<ObjectRef> refs(kThreads);
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            refs[i] = object->Ref();
        });
    for (std::thread& thread : threads) thread.join();

    const Value value(object.get());
    for (const ObjectRef& ref : refs) {
        EXPECT_EQ(ref, refs[0]);
        EXPECT_EQ(ref.Get(), object.get());
    }
    EXPECT_EQ(value.AsObjectRef(), refs[0]);

    object.reset();
    for (const ObjectRef& ref : refs) {
        EXPECT_EQ(ref.Get(), nullptr);
        EXPECT_TRUE(ref.IsDangling());
    }
    EXPECT_EQ(value.AsObject(), nullptr);
}

}  // namespace
}  // namespace cs::test
