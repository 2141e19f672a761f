#pragma once

#include <cstdint>
#include <functional>

// A hidden receiver of window messages, known by a 32-bit handle, in place of
// the hidden window that the desktop shell posts tray notifications to. The
// handle is valid from construction to destruction; sending to a handle that
// is gone does nothing. User-interface thread only.
class MessageWindow final {
public:
    using Handler =
        std::function<void(std::uint32_t message, std::uint32_t wParam, std::uint32_t lParam)>;

    explicit MessageWindow(Handler handler);
    MessageWindow(const MessageWindow&) = delete;
    MessageWindow& operator=(const MessageWindow&) = delete;
    ~MessageWindow();

    std::uint32_t Handle() const { return m_handle; }

    // Delivers the message at once; false when no window has that handle.
    static bool Send(std::uint32_t handle, std::uint32_t message, std::uint32_t wParam,
                     std::uint32_t lParam);

private:
    std::uint32_t m_handle;
};
