/*
 * Plays sounds in three steps that may each fail quietly: Library resolves the functions, Context
 * opens a connection, and Play sends the event. The loaded functions, the open context and the
 * time of the last push sound are kept in function statics without a lock, so calls belong on one
 * thread. Only pushes are spaced out in time; the end of a check cycle asks for its sound whenever
 * the option is on.
 */
#include "platform/desktop/DesktopSound.h"

#include <dlfcn.h>

#include <cstdint>
#include <optional>

#include "BuildConfig.h"
#include "core/MSettings.h"
#include "core/Platform.h"

namespace DesktopSound {

namespace {

// libcanberra's entry points (canberra.h), resolved from the library at run time.
struct Canberra {
    using Context = void;
    int (*create)(Context** context) = nullptr;
    int (*changeProps)(Context* context, ...) = nullptr;
    int (*open)(Context* context) = nullptr;
    int (*play)(Context* context, std::uint32_t id, ...) = nullptr;
    int (*destroy)(Context* context) = nullptr;
    Context* context = nullptr;
};

constexpr int kSuccess = 0;  // CA_SUCCESS
constexpr std::int64_t kPushIntervalMs = 10'000;

Canberra* Library() {
    static std::optional<Canberra> loaded;
    static bool tried = false;
    if (!tried) {
        // Set before the attempt, so a missing library is looked for once per run and not at each
        // sound.
        tried = true;
        // The library stays loaded for the run: its context may hold a
        // connection to the sound server.
        if (void* module = ::dlopen("libcanberra.so.0", RTLD_NOW | RTLD_LOCAL)) {
            Canberra c;
            c.create = reinterpret_cast<decltype(c.create)>(::dlsym(module, "ca_context_create"));
            c.changeProps = reinterpret_cast<decltype(c.changeProps)>(::dlsym(module, "ca_context_change_props"));
            c.open = reinterpret_cast<decltype(c.open)>(::dlsym(module, "ca_context_open"));
            c.play = reinterpret_cast<decltype(c.play)>(::dlsym(module, "ca_context_play"));
            c.destroy = reinterpret_cast<decltype(c.destroy)>(::dlsym(module, "ca_context_destroy"));
            // All five functions or none: the code below calls them without checking the pointers.
            if (c.create && c.changeProps && c.open && c.play && c.destroy) loaded = c;
        }
    }
    return loaded ? &*loaded : nullptr;
}

// The context, opened once a sound service answers; asked again at the next
// sound while none does (a sound server may start after the program).
Canberra::Context* Context(Canberra& c) {
    if (c.context != nullptr) return c.context;
    Canberra::Context* context = nullptr;
    if (c.create(&context) != kSuccess || context == nullptr) return nullptr;
    // The list ends with a typed null pointer, because a variadic call would not widen a plain 0
    // to pointer size.
    c.changeProps(context, "application.name", "Ombrel", "application.id", BuildConfig::ApplicationId,
                  "application.icon_name", BuildConfig::ApplicationId, static_cast<const char*>(nullptr));
    if (c.open(context) != kSuccess) {
        // Destroyed and not stored, so the next sound starts over with a fresh context.
        c.destroy(context);
        return nullptr;
    }
    c.context = context;
    return context;
}

std::optional<std::int64_t>& LastPush() {
    static std::optional<std::int64_t> last;
    return last;
}

bool Wanted() { return MSettings::GetOption(OptionId::AuralNotify) == 1; }

}  // namespace

bool Play(const std::string& eventId, const std::string& description) {
    Canberra* c = Library();
    if (c == nullptr) return false;
    Canberra::Context* context = Context(*c);
    if (context == nullptr) return false;
    return c->play(context, 0, "event.id", eventId.c_str(), "event.description", description.c_str(),
                   static_cast<const char*>(nullptr)) == kSuccess;
}

bool CycleFlaggedNewMail() { return Wanted() && Play("message-new-email", "New mail"); }

bool PushFlaggedNewMail() {
    if (!Wanted()) return false;
    const std::int64_t now = GetPlatform().TickCount();
    auto& last = LastPush();
    // With a last sound at 50,000, a push at 59,999 is silent and one at 60,000 plays. A silent
    // push does not move the mark, so a steady stream still sounds.
    if (last && now - *last < kPushIntervalMs) return false;
    // Recorded before playing, so an attempt that fails also starts the interval.
    last = now;
    return Play("message-new-email", "New mail");
}

void ResetPushInterval() { LastPush().reset(); }

}  // namespace DesktopSound
