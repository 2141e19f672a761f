#pragma once

#include <string>

// The desktop's event sounds through libcanberra, which is loaded at the first
// sound (a run without the "aural notification" option never loads it), so
// that neither program needs it installed. Where the library, a sound theme or
// a sound service is missing, nothing plays and nothing is said: a sound is a
// courtesy, never an error.
namespace DesktopSound {

// Plays the sound theme's event (such as "message-new-email") and returns at
// once; false when nothing could be played.
bool Play(const std::string& eventId, const std::string& description);

// The end of a check cycle that flagged new mail: the new-mail sound, once,
// when the "aural notification" option is on.
bool CycleFlaggedNewMail();

// A pushed change that flagged new mail: the same sound under the same option,
// at most once in 10 seconds (a server's changes come in bursts).
bool PushFlaggedNewMail();

// Forgets the last push's sound (tests).
void ResetPushInterval();

}  // namespace DesktopSound
