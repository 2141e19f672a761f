// GLib's headers use names that Qt's keyword macros would replace: they come first.
#include <libsecret/secret.h>

#include "platform/SecretKeyring.h"

#include <QAbstractEventDispatcher>
#include <QTimer>
#include <utility>

namespace {

// The program's own schema: its items are told apart from other programs'
// (libsecret stores the schema name as an attribute and searches by it).
const SecretSchema* Schema() {
    // Static because callers get a pointer to it that must outlive the asynchronous calls; the
    // null name ends the attribute list.
    static const SecretSchema schema = {
        "org.ombrel.Password",
        SECRET_SCHEMA_NONE,
        {
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &schema;
}

// An error while reaching the service: there is none to talk to.
KeyringStatus ServiceError(const GError*) { return KeyringStatus::NoService; }

// An error of a request the service received.
KeyringStatus RequestError(const GError* error) {
    if (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED) {
        return KeyringStatus::Locked;
    }
    // A prompt the user dismissed.
    if (error->domain == G_IO_ERROR && error->code == G_IO_ERROR_CANCELLED) {
        return KeyringStatus::Locked;
    }
    // D-Bus errors that mean nobody answers count as no service; others, such as access denied,
    // fall through to Refused.
    if (error->domain == G_DBUS_ERROR) {
        switch (error->code) {
            case G_DBUS_ERROR_SERVICE_UNKNOWN:
            case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
            case G_DBUS_ERROR_NO_SERVER:
            case G_DBUS_ERROR_DISCONNECTED:
            case G_DBUS_ERROR_NO_REPLY:
            case G_DBUS_ERROR_TIMEOUT:
            case G_DBUS_ERROR_TIMED_OUT:
                return KeyringStatus::NoService;
            default:
                break;
        }
    }
    if (error->domain == G_IO_ERROR && error->code == G_IO_ERROR_CLOSED) {
        return KeyringStatus::NoService;
    }
    return KeyringStatus::Refused;
}

// The caller owns the table and must unref it. The key is a literal, so it has no free function;
// the value is a copy that goes with the table.
GHashTable* Attributes(const std::string& account) {
    GHashTable* attributes = g_hash_table_new_full(g_str_hash, g_str_equal, nullptr, g_free);
    g_hash_table_insert(attributes, const_cast<char*>("account"), g_strdup(account.c_str()));
    return attributes;
}

}  // namespace

// One operation on its way through GLib's callbacks. Begin hands it over as a raw pointer,
// GotService starts the real call, and Stored, Searched or Cleared brings it to Answer, which
// deletes it. So every path through a callback must either pass the request to one more
// asynchronous call or end in Answer, just once: missing it leaks the request and keeps the pump
// running, doing it twice frees it twice.
struct SecretKeyring::Request {
    enum Kind { Store, Read, Remove } kind;
    std::string account;
    std::string password;
    Done done;
    ReadDone readDone;
    // Shared between the keyring and its requests; holds null once the keyring is destroyed, so a
    // late callback can tell without touching it.
    std::shared_ptr<SecretKeyring*> keyring;
    SecretService* service = nullptr;

    ~Request() {
        if (service != nullptr) g_object_unref(service);
    }

    // Answers once, unless the keyring has gone; ends the request.
    static void Answer(Request* raw, KeyringStatus status, const std::string& password = {}) {
        std::unique_ptr<Request> request(raw);
        SecretKeyring* owner = *request->keyring;
        if (owner == nullptr) return;
        // Counted off before the callback, which may start another request: the count goes from 1
        // to 0 and the pump stops, then Begin makes it 1 and starts it again.
        owner->Ended();
        if (request->kind == Read) {
            if (request->readDone) request->readDone(status, password);
        } else if (request->done) {
            request->done(status);
        }
    }

    // Answers a store or removal from its result: an error, done, or not done.
    static void AnswerResult(Request* request, gboolean done, GError* error,
                             KeyringStatus notDone) {
        // An error wins over done, and is read before it is freed. Without an error, a false
        // result means Refused for a store and NotFound for a removal, where nothing matched.
        const KeyringStatus status = error != nullptr ? RequestError(error)
                                     : done           ? KeyringStatus::Ok
                                                      : notDone;
        if (error != nullptr) g_error_free(error);
        Answer(request, status);
    }

    static void Stored(GObject*, GAsyncResult* result, gpointer data) {
        auto* request = static_cast<Request*>(data);
        GError* error = nullptr;
        const gboolean ok = secret_service_store_finish(request->service, result, &error);
        AnswerResult(request, ok, error, KeyringStatus::Refused);
    }

    // An empty list without an error is NotFound. Only the first item is used: the search does not
    // ask for all matches, so libsecret returns one at most.
    static void Searched(GObject*, GAsyncResult* result, gpointer data) {
        auto* request = static_cast<Request*>(data);
        GError* error = nullptr;
        GList* items = secret_service_search_finish(request->service, result, &error);
        if (error != nullptr) {
            const KeyringStatus status = RequestError(error);
            g_error_free(error);
            Answer(request, status);
            return;
        }
        KeyringStatus status = KeyringStatus::NotFound;
        std::string password;
        if (items != nullptr) {
            auto* item = static_cast<SecretItem*>(items->data);
            // A locked item is what a dismissed unlock prompt leaves behind.
            SecretValue* value = secret_item_get_locked(item) ? nullptr : secret_item_get_secret(item);
            if (value == nullptr) {
                status = KeyringStatus::Locked;
            } else {
                gsize length = 0;
                const gchar* bytes = secret_value_get(value, &length);
                // Copied with its length, so zero bytes survive and an empty password still
                // answers Ok.
                password.assign(bytes, length);
                secret_value_unref(value);
                status = KeyringStatus::Ok;
            }
        }
        g_list_free_full(items, g_object_unref);
        Answer(request, status, password);
    }

    static void Cleared(GObject*, GAsyncResult* result, gpointer data) {
        auto* request = static_cast<Request*>(data);
        GError* error = nullptr;
        const gboolean removed = secret_service_clear_finish(request->service, result, &error);
        AnswerResult(request, removed, error, KeyringStatus::NotFound);
    }

    static void GotService(GObject*, GAsyncResult* result, gpointer data) {
        auto* request = static_cast<Request*>(data);
        GError* error = nullptr;
        request->service = secret_service_get_finish(result, &error);
        if (error != nullptr || request->service == nullptr) {
            const KeyringStatus status = error != nullptr ? ServiceError(error) : KeyringStatus::NoService;
            if (error != nullptr) g_error_free(error);
            Answer(request, status);
            return;
        }
        // The keyring can be destroyed after the service was obtained but before this callback
        // runs. m_cancel below must then not be reached; Answer only deletes the request.
        SecretKeyring* owner = *request->keyring;
        if (owner == nullptr) {
            Answer(request, KeyringStatus::NoService);
            return;
        }
        GHashTable* attributes = Attributes(request->account);
        switch (request->kind) {
            case Store: {
                SecretValue* value = secret_value_new(request->password.data(),
                                                      static_cast<gssize>(request->password.size()),
                                                      "text/plain");
                const std::string label = "Ombrel: " + request->account;
                // libsecret updates an item in the collection whose attributes match, so storing
                // again for the same account replaces its password rather than adding a second
                // item.
                secret_service_store(request->service, Schema(), attributes,
                                     SECRET_COLLECTION_DEFAULT, label.c_str(), value,
                                     owner->m_cancel, &Request::Stored, request);
                secret_value_unref(value);
                break;
            }
            case Read:
                // Unlocking may show the user a prompt. Without loading the secrets, the item
                // would come back with no value and Searched would answer Locked.
                secret_service_search(
                    request->service, Schema(), attributes,
                    static_cast<SecretSearchFlags>(SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS),
                    owner->m_cancel, &Request::Searched, request);
                break;
            case Remove:
                secret_service_clear(request->service, Schema(), attributes, owner->m_cancel,
                                     &Request::Cleared, request);
                break;
        }
        // Each call above takes what it needs before it returns, so our own reference can go.
        g_hash_table_unref(attributes);
    }
};

SecretKeyring::SecretKeyring()
    : m_cancel(g_cancellable_new()), m_self(std::make_shared<SecretKeyring*>(this)) {}

SecretKeyring::~SecretKeyring() {
    // Requests still out answer nobody; cancelling ends them soon.
    *m_self = nullptr;
    // Cancelling comes after clearing m_self, so a callback it brings on finds null. Calls still
    // running hold their own reference to m_cancel.
    g_cancellable_cancel(m_cancel);
    g_object_unref(m_cancel);
    delete m_pump;
}

void SecretKeyring::Store(const std::string& account, const std::string& password, Done done) {
    auto request = std::make_unique<Request>();
    request->kind = Request::Store;
    request->account = account;
    request->password = password;
    request->done = std::move(done);
    Begin(std::move(request));
}

void SecretKeyring::Read(const std::string& account, ReadDone done) {
    auto request = std::make_unique<Request>();
    request->kind = Request::Read;
    request->account = account;
    request->readDone = std::move(done);
    Begin(std::move(request));
}

void SecretKeyring::Remove(const std::string& account, Done done) {
    auto request = std::make_unique<Request>();
    request->kind = Request::Remove;
    request->account = account;
    request->done = std::move(done);
    Begin(std::move(request));
}

void SecretKeyring::Begin(std::unique_ptr<Request> request) {
    request->keyring = m_self;
    // The request counts as outstanding until Answer takes it off through Ended.
    ++m_outstanding;
    const QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    // The platform plugins' dispatchers derive from GLib's (xcb, offscreen).
    const bool glibLoop = dispatcher != nullptr && dispatcher->inherits("QEventDispatcherGlib");
    if (!glibLoop) {
        // Qt's own event loop does not run GLib's context: turn it while
        // answers are due (the wait for events ends at this timer at the latest).
        if (m_pump == nullptr) {
            m_pump = new QTimer();
            m_pump->setInterval(10);
            QObject::connect(m_pump, &QTimer::timeout, m_pump, [] {
                // FALSE means do not block: this runs whatever is ready, then returns to Qt. With
                // the pump in use, answers reach their callbacks from inside this loop.
                while (g_main_context_iteration(nullptr, FALSE)) {
                }
            });
        }
        m_pump->start();
    }
    // The answer comes from GLib's context, never from inside this call.
    secret_service_get(SECRET_SERVICE_OPEN_SESSION, m_cancel, &Request::GotService,
                       request.release());
}

// With two requests out, the first answer leaves 1 and the pump goes on; the second leaves 0 and
// stops it. m_pump stays null if it was never needed, as under a GLib event loop.
void SecretKeyring::Ended() {
    if (--m_outstanding == 0 && m_pump != nullptr) m_pump->stop();
}
