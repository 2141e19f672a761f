/*
 * Keeps an error number beside the text that what() returns.
 */
#include "ui/controls/ControlError.h"

ControlError::ControlError(int number, const std::string& description)
    : std::runtime_error(description), m_number(number) {}
