#pragma once

#include <stdexcept>
#include <string>

// A property set that the control refuses, with the error number that the
// layouts and hosts act on: 387 (setting not permitted here), 382 (cannot be set
// at run time), 380 (invalid property value), 6 (overflow). Setters that can
// refuse say so in their comment; nothing changes when they throw.
class ControlError final : public std::runtime_error {
public:
    ControlError(int number, const std::string& description);
    int Number() const { return m_number; }

    static constexpr int Overflow = 6;
    static constexpr int InvalidPropertyValue = 380;
    static constexpr int CannotSetAtRunTime = 382;
    static constexpr int SettingNotPermitted = 387;

private:
    int m_number;
};
