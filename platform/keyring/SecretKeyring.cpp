// GLib's headers use names that Qt's keyword macros would replace: they come first.
#include <libsecret/secret.h>

#include "platform/keyring/SecretKeyring.h"

#include <QAbstractEventDispatcher>
#include <QTimer>
#include <utility>
#include <vector>

namespace {

// The program's own schema: its items are told apart from other programs'
// (libsecret stores the schema name as an attribute and searches by it).
const SecretSchema* Schema() {
    static const SecretSchema schema = {
        "org.ombrel.Password",
        SECRET_SCHEMA_NONE,
        {
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"server", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"kind", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &schema;
}

// The attribute libsecret adds to every item for its schema.
constexpr const char* kSchemaAttribute = "xdg:schema";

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

// Takes the error (if any) and says what it means.
KeyringStatus StatusOf(GError* error, KeyringStatus otherwise) {
    if (error == nullptr) return otherwise;
    const KeyringStatus status = RequestError(error);
    g_error_free(error);
    return status;
}

GHashTable* Attributes(const KeyringAttributes& item) {
    GHashTable* attributes = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
    for (const auto& [name, value] : item) {
        g_hash_table_insert(attributes, g_strdup(name.c_str()), g_strdup(value.c_str()));
    }
    return attributes;
}

// A search finds every item that has the attributes asked for, also one with
// more (the same account's secret of another kind): only an item with exactly
// these is the one asked for.
bool HasExactly(SecretItem* item, const KeyringAttributes& wanted) {
    GHashTable* attributes = secret_item_get_attributes(item);
    if (attributes == nullptr) return false;
    std::size_t matched = 0;
    bool exact = true;
    GHashTableIter it;
    gpointer key = nullptr;
    gpointer value = nullptr;
    g_hash_table_iter_init(&it, attributes);
    while (exact && g_hash_table_iter_next(&it, &key, &value)) {
        const std::string name = static_cast<const char*>(key);
        if (name == kSchemaAttribute) continue;
        const auto found = wanted.find(name);
        exact = found != wanted.end() && found->second == static_cast<const char*>(value);
        ++matched;
    }
    g_hash_table_unref(attributes);
    return exact && matched == wanted.size();
}

}  // namespace

struct SecretKeyring::Request {
    enum Kind { Store, Read, Remove } kind;
    KeyringAttributes item;
    std::string label;
    std::string password;
    Done done;
    ReadDone readDone;
    std::shared_ptr<SecretKeyring*> keyring;
    SecretService* service = nullptr;
    std::vector<SecretItem*> found;  // the items with exactly the attributes, referenced

    ~Request() {
        for (SecretItem* item : found) g_object_unref(item);
        if (service != nullptr) g_object_unref(service);
    }

    GCancellable* Cancel() const {
        SecretKeyring* owner = *keyring;
        return owner != nullptr ? owner->m_cancel : nullptr;
    }

    // Answers once, unless the keyring has gone; ends the request.
    static void Answer(Request* raw, KeyringStatus status, const std::string& password = {}) {
        std::unique_ptr<Request> request(raw);
        SecretKeyring* owner = *request->keyring;
        if (owner == nullptr) return;
        owner->Ended();
        if (request->kind == Read) {
            if (request->readDone) request->readDone(status, password);
        } else if (request->done) {
            request->done(status);
        }
    }

    SecretValue* NewValue() const {
        return secret_value_new(password.data(), static_cast<gssize>(password.size()),
                                "text/plain");
    }

    static void SecretSet(GObject*, GAsyncResult* result, gpointer data) {
        auto* request = static_cast<Request*>(data);
        GError* error = nullptr;
        const gboolean ok = secret_item_set_secret_finish(request->found.front(), result, &error);
        Answer(request, StatusOf(error, ok ? KeyringStatus::Ok : KeyringStatus::Refused));
    }

    static void Created(GObject*, GAsyncResult* result, gpointer data) {
        auto* request = static_cast<Request*>(data);
        GError* error = nullptr;
        SecretItem* item = secret_item_create_finish(result, &error);
        if (item != nullptr) g_object_unref(item);
        Answer(request, StatusOf(error, item != nullptr ? KeyringStatus::Ok : KeyringStatus::Refused));
    }

    static void Stored(GObject*, GAsyncResult* result, gpointer data) {
        auto* request = static_cast<Request*>(data);
        GError* error = nullptr;
        const gboolean ok = secret_service_store_finish(request->service, result, &error);
        Answer(request, StatusOf(error, ok ? KeyringStatus::Ok : KeyringStatus::Refused));
    }

    // A new item goes to the default collection (the login keyring), made
    // without replacing anything: the service's own replacing would take an
    // item that merely has these attributes among others.
    static void GotCollection(GObject*, GAsyncResult* result, gpointer data) {
        auto* request = static_cast<Request*>(data);
        GError* error = nullptr;
        SecretCollection* collection = secret_collection_for_alias_finish(result, &error);
        if (error != nullptr) return Answer(request, StatusOf(error, KeyringStatus::Refused));
        GHashTable* attributes = Attributes(request->item);
        SecretValue* value = request->NewValue();
        if (collection != nullptr) {
            secret_item_create(collection, Schema(), attributes, request->label.c_str(), value,
                               SECRET_ITEM_CREATE_NONE, request->Cancel(), &Request::Created,
                               request);
            g_object_unref(collection);
        } else {
            // No default collection yet: the service makes one (no item can
            // be in the way in a collection that did not exist).
            secret_service_store(request->service, Schema(), attributes,
                                 SECRET_COLLECTION_DEFAULT, request->label.c_str(), value,
                                 request->Cancel(), &Request::Stored, request);
        }
        secret_value_unref(value);
        g_hash_table_unref(attributes);
    }

    void DeleteNext() {
        if (found.empty()) return Answer(this, KeyringStatus::Ok);
        secret_item_delete(found.back(), Cancel(), &Request::Deleted, this);
    }

    static void Deleted(GObject*, GAsyncResult* result, gpointer data) {
        auto* request = static_cast<Request*>(data);
        GError* error = nullptr;
        SecretItem* item = request->found.back();
        const gboolean ok = secret_item_delete_finish(item, result, &error);
        if (error != nullptr || !ok) {
            return Answer(request, StatusOf(error, KeyringStatus::Refused));
        }
        request->found.pop_back();
        g_object_unref(item);
        request->DeleteNext();
    }

    static void Searched(GObject*, GAsyncResult* result, gpointer data) {
        auto* request = static_cast<Request*>(data);
        GError* error = nullptr;
        GList* items = secret_service_search_finish(request->service, result, &error);
        if (error != nullptr) return Answer(request, StatusOf(error, KeyringStatus::Refused));
        for (GList* at = items; at != nullptr; at = at->next) {
            auto* item = static_cast<SecretItem*>(at->data);
            if (HasExactly(item, request->item)) request->found.push_back(
                static_cast<SecretItem*>(g_object_ref(item)));
        }
        g_list_free_full(items, g_object_unref);
        switch (request->kind) {
            case Read:
                return request->AnswerRead();
            case Store:
                if (!request->found.empty()) {
                    SecretValue* value = request->NewValue();
                    secret_item_set_secret(request->found.front(), value, request->Cancel(),
                                           &Request::SecretSet, request);
                    secret_value_unref(value);
                    return;
                }
                secret_collection_for_alias(request->service, SECRET_COLLECTION_DEFAULT,
                                            SECRET_COLLECTION_NONE, request->Cancel(),
                                            &Request::GotCollection, request);
                return;
            case Remove:
                if (request->found.empty()) return Answer(request, KeyringStatus::NotFound);
                return request->DeleteNext();
        }
    }

    void AnswerRead() {
        if (found.empty()) return Answer(this, KeyringStatus::NotFound);
        SecretItem* item = found.front();
        // A locked item is what a dismissed unlock prompt leaves behind.
        SecretValue* value = secret_item_get_locked(item) ? nullptr : secret_item_get_secret(item);
        if (value == nullptr) return Answer(this, KeyringStatus::Locked);
        gsize length = 0;
        const gchar* bytes = secret_value_get(value, &length);
        const std::string secret(bytes, length);
        secret_value_unref(value);
        Answer(this, KeyringStatus::Ok, secret);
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
        if (*request->keyring == nullptr) {
            Answer(request, KeyringStatus::NoService);
            return;
        }
        // Reading and writing unlock the keyring (its prompt); removing does not
        // need the secrets.
        int flags = SECRET_SEARCH_ALL;
        if (request->kind != Remove) flags |= SECRET_SEARCH_UNLOCK;
        if (request->kind == Read) flags |= SECRET_SEARCH_LOAD_SECRETS;
        GHashTable* attributes = Attributes(request->item);
        secret_service_search(request->service, Schema(), attributes,
                              static_cast<SecretSearchFlags>(flags), request->Cancel(),
                              &Request::Searched, request);
        g_hash_table_unref(attributes);
    }
};

SecretKeyring::SecretKeyring()
    : m_cancel(g_cancellable_new()), m_self(std::make_shared<SecretKeyring*>(this)) {}

SecretKeyring::~SecretKeyring() {
    // Requests still out answer nobody; cancelling ends them soon.
    *m_self = nullptr;
    g_cancellable_cancel(m_cancel);
    g_object_unref(m_cancel);
    delete m_pump;
}

void SecretKeyring::Store(const KeyringAttributes& item, const std::string& label,
                          const std::string& password, Done done) {
    auto request = std::make_unique<Request>();
    request->kind = Request::Store;
    request->item = item;
    request->label = label;
    request->password = password;
    request->done = std::move(done);
    Begin(std::move(request));
}

void SecretKeyring::Read(const KeyringAttributes& item, ReadDone done) {
    auto request = std::make_unique<Request>();
    request->kind = Request::Read;
    request->item = item;
    request->readDone = std::move(done);
    Begin(std::move(request));
}

void SecretKeyring::Remove(const KeyringAttributes& item, Done done) {
    auto request = std::make_unique<Request>();
    request->kind = Request::Remove;
    request->item = item;
    request->done = std::move(done);
    Begin(std::move(request));
}

void SecretKeyring::Begin(std::unique_ptr<Request> request) {
    request->keyring = m_self;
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

void SecretKeyring::Ended() {
    if (--m_outstanding == 0 && m_pump != nullptr) m_pump->stop();
}
