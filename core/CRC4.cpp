/*
 * Scrambles bytes by XOR with an RC4 key stream, so a second pass with the same key restores them.
 * Schedule turns a key into a permutation of 256 bytes that stays in the object, and EncryptByte
 * works on a copy of it. A call with an empty key therefore depends on the key given before.
 */
#include "core/CRC4.h"

#include <utility>

#include "core/CodePage.h"

void CRC4::Schedule(const std::string& key) {
    const std::string keyBytes = CodePage::ToAnsi(key);
    for (int i = 0; i < 256; ++i)
        m_state[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    // Eight bits make the sums below wrap at 256, so j stays a valid index: 250 + 10 gives 4.
    std::uint8_t j = 0;
    for (std::size_t i = 0; i < 256; ++i) {
        j = static_cast<std::uint8_t>(j + m_state[i] +
                                      static_cast<std::uint8_t>(keyBytes[i % keyBytes.size()]));
        std::swap(m_state[i], m_state[j]);
    }
    m_key = key;
    m_scheduled = true;
    ++m_scheduleRuns;
}

void CRC4::EncryptByte(std::vector<std::uint8_t>& bytes, const std::string& key) {
    if (!key.empty() && (!m_scheduled || key != m_key)) Schedule(key);
    if (!m_scheduled) return;  // never given a key: nothing to scramble with

    // A working copy: the kept schedule never advances, so each call starts the
    // key stream from its beginning.
    auto state = m_state;
    std::uint8_t i = 0;
    std::uint8_t j = 0;
    for (auto& byte : bytes) {
        i = static_cast<std::uint8_t>(i + 1);
        j = static_cast<std::uint8_t>(j + state[i]);
        std::swap(state[i], state[j]);
        // The sum is cut to eight bits before it indexes the table: 200 + 100 reads entry 44.
        byte ^= state[static_cast<std::uint8_t>(state[i] + state[j])];
    }
}

void CRC4::DecryptByte(std::vector<std::uint8_t>& bytes, const std::string& key) {
    EncryptByte(bytes, key);
}

std::string CRC4::EncryptString(const std::string& text, const std::string& key) {
    const std::string ansi = CodePage::ToAnsi(text);
    std::vector<std::uint8_t> bytes(ansi.begin(), ansi.end());
    EncryptByte(bytes, key);
    return CodePage::FromAnsi(std::string(bytes.begin(), bytes.end()));
}

std::string CRC4::DecryptString(const std::string& text, const std::string& key) {
    return EncryptString(text, key);
}
