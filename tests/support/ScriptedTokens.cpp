/*
 * Answers token requests from a queue, at once or when the test calls AnswerNow, holding one
 * callback at a time.
 */
#include "support/ScriptedTokens.h"

#include <utility>

namespace TestSupport {

void ScriptedTokens::RequestAccessToken(bool renew, Answer answer) {
    requests.push_back(renew ? "renew" : "get");
    m_answer = std::move(answer);
    if (!later) AnswerNow();
}

void ScriptedTokens::CancelRequest() {
    ++cancels;
    m_answer = nullptr;
}

void ScriptedTokens::AnswerNow() {
    if (!m_answer) return;
    // Emptied before the call, so a request made inside the callback keeps its own answer.
    Answer answer = std::move(m_answer);
    m_answer = nullptr;
    if (tokens.empty()) return answer(std::string(), errorCode, errorText);
    const std::string token = tokens.front();
    tokens.pop_front();
    answer(token, 0, std::string());
}

}  // namespace TestSupport
