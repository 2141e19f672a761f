#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// RC4 (ARCFOUR) over Windows-1252 bytes. The key schedule is kept and rerun only
// when a different key is given; every call starts the key stream afresh, so the
// same input and key always give the same output. Scrambling, not encryption:
// the key is built into the program.
class CRC4 final {
public:
    // Scrambles the bytes in place. A non-empty key different from the current one
    // becomes current; an empty key keeps the current one. Without any key the
    // bytes stay as they are.
    void EncryptByte(std::vector<std::uint8_t>& bytes, const std::string& key);
    void DecryptByte(std::vector<std::uint8_t>& bytes, const std::string& key);

    // Text → Windows-1252 bytes ("?" for what it cannot hold) → scrambled → text,
    // one character per byte.
    std::string EncryptString(const std::string& text, const std::string& key);
    std::string DecryptString(const std::string& text, const std::string& key);

    const std::string& Key() const { return m_key; }
    // How often the key schedule ran (each run follows a change of key).
    int ScheduleRuns() const { return m_scheduleRuns; }

private:
    void Schedule(const std::string& key);

    std::string m_key;
    std::array<std::uint8_t, 256> m_state{};
    bool m_scheduled = false;
    int m_scheduleRuns = 0;
};
