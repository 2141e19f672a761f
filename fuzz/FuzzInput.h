#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Cuts a fuzz input into pieces: each piece is preceded by one control byte
// whose low six bits give its length (1 to 64) and whose top bit asks for a
// long pause (the server silent) before it arrives.
class FuzzInput final {
public:
    FuzzInput(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

    bool Next(std::string& piece, bool& pauseBefore) {
        if (m_at >= m_size) return false;
        const std::uint8_t control = m_data[m_at++];
        pauseBefore = (control & 0x80) != 0;
        const std::size_t length = (control & 0x3F) + 1u;
        const std::size_t n = length < m_size - m_at ? length : m_size - m_at;
        piece.assign(reinterpret_cast<const char*>(m_data + m_at), n);
        m_at += n;
        return true;
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};
