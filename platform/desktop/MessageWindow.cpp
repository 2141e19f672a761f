#include "platform/desktop/MessageWindow.h"

#include <map>
#include <memory>

namespace {

struct Table {
    std::uint32_t next = 0x10000;
    // Shared handlers, so that a window destroyed by its own handler stays
    // callable until that handler returns.
    std::map<std::uint32_t, std::shared_ptr<MessageWindow::Handler>> windows;
};

Table& Windows() {
    static Table table;
    return table;
}

}  // namespace

MessageWindow::MessageWindow(Handler handler) {
    Table& table = Windows();
    m_handle = table.next;
    table.next += 4;  // never 0, never reused within a run
    table.windows[m_handle] = std::make_shared<Handler>(std::move(handler));
}

MessageWindow::~MessageWindow() { Windows().windows.erase(m_handle); }

bool MessageWindow::Send(std::uint32_t handle, std::uint32_t message, std::uint32_t wParam,
                         std::uint32_t lParam) {
    Table& table = Windows();
    auto it = table.windows.find(handle);
    if (it == table.windows.end()) return false;
    std::shared_ptr<Handler> handler = it->second;
    (*handler)(message, wParam, lParam);
    return true;
}
