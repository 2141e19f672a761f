/*
 * Pins how an event calls its handlers and who keeps them alive. Subscribing returns an object
 * that holds the handler in place until it is reset or destroyed, and raising calls the handlers
 * in the order they subscribed. The later tests change the subscriptions, or destroy the event,
 * while a raise is running.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/Event.h"

TEST(Event, HandlersRunInOrderAndEndWithTheirSubscription) {
    Event<int> event;
    std::vector<int> seen;
    auto first = event.Subscribe([&](int v) { seen.push_back(v); });
    {
        auto second = event.Subscribe([&](int v) { seen.push_back(v * 10); });
        event.Raise(1);
    }
    event.Raise(2);
    EXPECT_EQ(seen, (std::vector<int>{1, 10, 2}));
}

TEST(Event, EveryHandlerGetsAValueArgumentWhole) {
    Event<std::string> event;
    std::vector<std::string> seen;
    // Both handlers move from their own parameter. If the raise handed over its argument instead
    // of a copy, the second would receive an emptied string.
    auto first = event.Subscribe([&](std::string text) { seen.push_back(std::move(text)); });
    auto second = event.Subscribe([&](std::string text) { seen.push_back(std::move(text)); });
    event.Raise(std::string(40, 'x'));  // too long to sit in the string itself
    EXPECT_EQ(seen, (std::vector<std::string>{std::string(40, 'x'), std::string(40, 'x')}));
}

TEST(Event, ByReferenceArgumentsAreReadBack) {
    Event<int&> event;
    auto sub = event.Subscribe([](int& button) { button = 0; });
    int button = 1;
    event.Raise(button);
    EXPECT_EQ(button, 0);
}

TEST(Event, AHandlerRemovedDuringARaiseIsNotCalled) {
    Event<> event;
    int calls = 0;
    // Declared before the first handler, which captures it by reference and resets it in
    // mid-raise.
    Event<>::Subscription second;
    auto first = event.Subscribe([&] { second.Reset(); });
    second = event.Subscribe([&] { ++calls; });
    event.Raise();
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(second.Active());
}

TEST(Event, TheEventMayDieInsideItsOwnHandler) {
    auto event = std::make_unique<Event<>>();
    int calls = 0;
    auto a = event->Subscribe([&] { event.reset(); });
    auto b = event->Subscribe([&] { ++calls; });
    event->Raise();
    EXPECT_EQ(calls, 1);  // handlers subscribed when the raise began still run
}

TEST(Event, ASubscriptionOutlivingItsEventIsHarmless) {
    // Lives outside the block, so the reset comes after the event is gone.
    Event<>::Subscription sub;
    {
        Event<> event;
        sub = event.Subscribe([] {});
    }
    sub.Reset();
    EXPECT_FALSE(sub.Active());
}
