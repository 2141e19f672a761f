#pragma once

#include <functional>
#include <memory>
#include <utility>
#include <vector>

// A multicast event raised synchronously. Subscribe() hands back a handle; the
// subscription lasts as long as the handle. Handlers may subscribe, unsubscribe
// or destroy the event from inside a raise: a handler removed during a raise is
// not called afterwards. By-reference arguments (Event<int&>) let a handler
// change a value that the raising object reads back.
template <typename... Args>
class Event final {
    struct Slot {
        std::function<void(Args...)> handler;
        bool alive = true;
    };
    struct Shared {
        std::vector<std::shared_ptr<Slot>> entries;
    };

public:
    class Subscription final {
    public:
        Subscription() = default;
        Subscription(const Subscription&) = delete;
        Subscription& operator=(const Subscription&) = delete;
        Subscription(Subscription&& other) noexcept { *this = std::move(other); }
        Subscription& operator=(Subscription&& other) noexcept {
            if (this != &other) {
                Reset();
                m_shared = std::move(other.m_shared);
                m_slot = std::move(other.m_slot);
            }
            return *this;
        }
        ~Subscription() { Reset(); }

        void Reset() {
            if (auto slot = m_slot.lock()) {
                slot->alive = false;
                if (auto shared = m_shared.lock()) {
                    std::erase(shared->entries, slot);
                }
            }
            m_slot.reset();
            m_shared.reset();
        }
        bool Active() const { return !m_slot.expired(); }

    private:
        friend class Event;
        Subscription(std::weak_ptr<Shared> shared, std::weak_ptr<Slot> slot)
            : m_shared(std::move(shared)), m_slot(std::move(slot)) {}
        std::weak_ptr<Shared> m_shared;
        std::weak_ptr<Slot> m_slot;
    };

    Event() : m_shared(std::make_shared<Shared>()) {}
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    [[nodiscard]] Subscription Subscribe(std::function<void(Args...)> handler) {
        auto slot = std::make_shared<Slot>();
        slot->handler = std::move(handler);
        m_shared->entries.push_back(slot);
        return Subscription(m_shared, slot);
    }

    // Calls every handler subscribed when the raise began, in subscription order.
    // Each handler gets the arguments as they are: none is moved from, so a value
    // argument reaches every handler whole.
    void Raise(Args... args) const {
        auto keep = m_shared;  // the event may be destroyed by a handler
        auto entries = keep->entries;
        for (const auto& slot : entries) {
            if (slot->alive) slot->handler(args...);
        }
    }

    bool HasSubscribers() const { return !m_shared->entries.empty(); }

private:
    std::shared_ptr<Shared> m_shared;
};
