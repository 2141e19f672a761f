#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/Event.h"

// Records the reports of a checker or a front as "S<code> <text>" and
// "E<code> <text>", in the order raised.
class ReportLog final {
public:
    template <typename T>
    void Watch(T& source) {
        m_status = source.StatusEvent.Subscribe([this](std::int32_t code, const std::string& text) {
            entries.push_back("S" + std::to_string(code) + " " + text);
        });
        m_error = source.ErrorEvent.Subscribe([this](std::int32_t code, const std::string& text) {
            entries.push_back("E" + std::to_string(code) + " " + text);
        });
    }
    std::vector<std::string> entries;

private:
    Event<std::int32_t, const std::string&>::Subscription m_status;
    Event<std::int32_t, const std::string&>::Subscription m_error;
};
