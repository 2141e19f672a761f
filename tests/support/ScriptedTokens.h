#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "mailcheck/MailChecker.h"

namespace TestSupport {

// A token source for the engine's tests: hands out the tokens it was given,
// in order, and notes each request ("get" or "renew"). Out of tokens it
// answers with `errorCode` and `errorText`. With `later` it answers only
// when the test calls AnswerNow.
class ScriptedTokens final : public AccessTokenProvider {
public:
    void RequestAccessToken(bool renew, Answer answer) override;
    void CancelRequest() override;
    void AnswerNow();
    bool Waiting() const { return static_cast<bool>(m_answer); }

    std::deque<std::string> tokens;
    std::int32_t errorCode = 30;  // MMailCheck::ErrorSignInRevoked
    std::string errorText = "The provider no longer accepts this sign-in: sign in again";
    bool later = false;
    std::vector<std::string> requests;
    int cancels = 0;

private:
    Answer m_answer;
};

}  // namespace TestSupport
