/*
 * Runs programs on a private virtual X display and tells a test what they show there.
 * DesktopSession::Start brings up the X server, opens the test's own xcb connection to it and, on
 * request, starts a tray host. After that, questions about windows, focus, pixels and held input
 * go over that connection, while clicks and keys are sent by short-lived xdotool processes.
 * DesktopProgram installs a copy of the program in its own folder, starts it in the session's
 * environment and finds its windows by process id, role and size. Waiting is done by polling
 * through WaitFor, and Settle tells when a window's program has taken in the input sent before.
 * Before a successful Start the window queries give empty results.
 */
#include "DesktopSession.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QThread>
#include <cstdlib>
#include <optional>

#include <poll.h>
#include <xcb/xcb.h>

namespace fs = std::filesystem;

namespace TestSupport {

// A connection of the test's own to the session's display: which windows a
// process shows, where, under which name, and what the screen shows, asked of
// the X server in a few round trips instead of a tool started per window.
class XConnection final {
public:
    // Leaves m_root at 0 on each early return, which Connected() reads as failure, so the
    // constructor needs no error of its own.
    explicit XConnection(const QString& display) {
        int screenNumber = 0;
        // xcb_connect gives back a connection object even when it fails. The error has to be asked
        // for, and the object still has to be disconnected.
        m_connection = xcb_connect(display.toLocal8Bit().constData(), &screenNumber);
        if (xcb_connection_has_error(m_connection)) return;
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
        // The display name may choose a screen: for ":5.1" screenNumber is 1 and the iterator
        // moves on once. If the server has fewer screens, rem reaches 0 and the constructor gives
        // up.
        for (int i = 0; i < screenNumber && screens.rem > 0; ++i) xcb_screen_next(&screens);
        if (screens.rem == 0) return;
        m_root = screens.data->root;
        m_size = QSize(screens.data->width_in_pixels, screens.data->height_in_pixels);
        m_pidAtom = Atom("_NET_WM_PID");
        m_roleAtom = Atom("WM_WINDOW_ROLE");
        m_protocolsAtom = Atom("WM_PROTOCOLS");
        m_pingAtom = Atom("_NET_WM_PING");
        // The answers to pings come to the root window as structure notifications.
        const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        // Without this mask the server would not deliver the answers Ping waits for, as programs
        // send them to the root window and not to this client.
        xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(m_connection);
    }
    ~XConnection() { xcb_disconnect(m_connection); }
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;

    // Checks the root window and the connection, since a connection that worked at first can break
    // later, for example when the server ends.
    bool Connected() const { return m_root != 0 && !xcb_connection_has_error(m_connection); }

    // Searches the whole window tree from the root down, so a window is found even when a window
    // manager has put it inside a frame of its own.
    std::vector<DesktopWindow> WindowsOf(qint64 pid) {
        std::vector<DesktopWindow> windows;
        if (Connected()) Walk(m_root, static_cast<std::uint32_t>(pid), windows);
        return windows;
    }

    QImage Screenshot() {
        if (!Connected()) return QImage();
        // The plane mask ~0u asks for all bit planes. Z_PIXMAP gives whole pixels one after
        // another, the layout that QImage can take over.
        const xcb_get_image_cookie_t cookie =
            xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root, 0, 0,
                          static_cast<std::uint16_t>(m_size.width()),
                          static_cast<std::uint16_t>(m_size.height()), ~0u);
        // The xcb replies in this class come from malloc and belong to the caller, so each is held
        // by a unique_ptr that calls free.
        std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> reply(
            xcb_get_image_reply(m_connection, cookie, nullptr), &std::free);
        // 24-bit colour comes as 32-bit pixels (blue, green, red, unused).
        if (!reply || reply->depth != 24 ||
            xcb_get_image_data_length(reply.get()) < m_size.width() * m_size.height() * 4)
            return QImage();
        // This QImage only points into the reply's buffer. The copy() gives it pixels of its own
        // before the reply is freed at the end of the function.
        return QImage(xcb_get_image_data(reply.get()), m_size.width(), m_size.height(),
                      m_size.width() * 4, QImage::Format_RGB32)
            .copy();
    }

    // The keys held down (as key symbols) and the pointer's buttons held down (1 to 5).
    std::vector<std::uint32_t> KeysDown() {
        // Joins two answers: the keymap says which key codes are down, the keyboard mapping says
        // which symbol each code stands for. ResetInput needs symbols to hand to xdotool.
        std::vector<std::uint32_t> keys;
        if (!Connected()) return keys;
        std::unique_ptr<xcb_query_keymap_reply_t, decltype(&std::free)> map(
            xcb_query_keymap_reply(m_connection, xcb_query_keymap(m_connection), nullptr), &std::free);
        const xcb_setup_t* setup = xcb_get_setup(m_connection);
        const int first = setup->min_keycode;
        // X key codes lie between 8 and 255, so the count is at most 255 - 8 + 1 = 248 and fits
        // the 8-bit field of the request.
        const int count = setup->max_keycode - setup->min_keycode + 1;
        std::unique_ptr<xcb_get_keyboard_mapping_reply_t, decltype(&std::free)> symbols(
            xcb_get_keyboard_mapping_reply(
                m_connection,
                xcb_get_keyboard_mapping(m_connection, setup->min_keycode, static_cast<std::uint8_t>(count)),
                nullptr),
            &std::free);
        if (!map || !symbols || symbols->keysyms_per_keycode == 0) return keys;
        const xcb_keysym_t* table = xcb_get_keyboard_mapping_keysyms(symbols.get());
        for (int code = first; code < first + count; ++code) {
            // The keymap holds one bit per key code, lowest bit first: code 38 is bit 6 of byte 4,
            // as 38 / 8 = 4 and 38 % 8 = 6.
            if ((map->keys[code / 8] & (1 << (code % 8))) == 0) continue;
            // The table has one row per key code, beginning at the first code. With first = 8 and
            // 7 symbols per code, code 38 starts at (38 - 8) * 7 = 210. The first entry of the row
            // is the symbol without modifiers; 0 means that the key has none.
            const xcb_keysym_t symbol = table[(code - first) * symbols->keysyms_per_keycode];
            if (symbol != 0) keys.push_back(symbol);
        }
        return keys;
    }
    std::vector<int> ButtonsDown() {
        std::vector<int> buttons;
        if (!Connected()) return buttons;
        std::unique_ptr<xcb_query_pointer_reply_t, decltype(&std::free)> pointer(
            xcb_query_pointer_reply(m_connection, xcb_query_pointer(m_connection, m_root), nullptr), &std::free);
        // A missing reply ends the loop before its first pass and leaves the list empty.
        for (int button = 1; pointer && button <= 5; ++button) {
            // The button bits follow one another in the mask, so button 3 is XCB_BUTTON_MASK_1
            // shifted left by 2.
            if (pointer->mask & (XCB_BUTTON_MASK_1 << (button - 1))) buttons.push_back(button);
        }
        return buttons;
    }

    void CentrePointerAndFollowIt() {
        if (!Connected()) return;
        // With no source window and the root as destination the coordinates are absolute: the
        // pointer goes to the middle of the screen wherever it was.
        xcb_warp_pointer(m_connection, XCB_NONE, m_root, 0, 0, 0, 0,
                         static_cast<std::int16_t>(m_size.width() / 2), static_cast<std::int16_t>(m_size.height() / 2));
        // PointerRoot takes the focus from any single window: keys go to whichever window lies
        // under the pointer until a window is given the focus again.
        xcb_set_input_focus(m_connection, XCB_INPUT_FOCUS_POINTER_ROOT, XCB_INPUT_FOCUS_POINTER_ROOT,
                            XCB_CURRENT_TIME);
        // Done once the server has answered a request sent after them.
        FocusedWindow();
    }

    // Gives 0 when there is no answer. The call is a full round trip, which
    // CentrePointerAndFollowIt uses to be sure that the server has handled its requests.
    unsigned long FocusedWindow() {
        if (!Connected()) return 0;
        std::unique_ptr<xcb_get_input_focus_reply_t, decltype(&std::free)> reply(
            xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr), &std::free);
        return reply ? reply->focus : 0;
    }

    // Sends the window's program a ping (_NET_WM_PING) and waits for its answer.
    // A program reads its display connection in order: once it answers, it has
    // read everything the server sent it before, the input of the tools that
    // have ended included. False when no answer came in time.
    bool Ping(xcb_window_t window, int timeoutMs) {
        if (!Connected()) return false;
        // A new number for each ping, so that a late answer to an earlier ping that timed out is
        // not taken for the answer to this one.
        const std::uint32_t token = ++m_lastPing;
        xcb_client_message_event_t ping{};
        ping.response_type = XCB_CLIENT_MESSAGE;
        ping.format = 32;
        ping.window = window;
        ping.type = m_protocolsAtom;
        ping.data.data32[0] = m_pingAtom;
        ping.data.data32[1] = token;
        ping.data.data32[2] = window;
        // With an empty event mask the server delivers the event to the client that created the
        // window, whatever events that client has selected.
        xcb_send_event(m_connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ping));
        xcb_flush(m_connection);
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeoutMs && !xcb_connection_has_error(m_connection)) {
            // Empties the queue before sleeping: events that xcb has already read no longer make
            // the socket readable, so poll would not wake for them. Events that do not match are
            // dropped.
            while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
                std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> owned(event, &std::free);
                // The top bit marks events sent by another client, as the answer is. Without the
                // mask its type would read 0xA1 (161) instead of XCB_CLIENT_MESSAGE (33).
                if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE) continue;
                const auto* answer = reinterpret_cast<const xcb_client_message_event_t*>(event);
                // The answer is the ping sent back with the root as its window; atom and number
                // must match as well.
                if (answer->window == m_root && answer->type == m_protocolsAtom &&
                    answer->data.data32[0] == m_pingAtom && answer->data.data32[1] == token)
                    return true;
            }
            // Sleeps at most 20 ms at a time, so that the time limit and a broken connection are
            // noticed even when nothing arrives.
            pollfd wait{xcb_get_file_descriptor(m_connection), POLLIN, 0};
            ::poll(&wait, 1, 20);
        }
        return false;
    }

private:
    // Creates the atom if the server does not know it yet (the 0 is only_if_exists), so the names
    // work before any program has used them. XCB_ATOM_NONE comes back only when the request fails.
    xcb_atom_t Atom(const char* name) {
        const xcb_intern_atom_cookie_t cookie =
            xcb_intern_atom(m_connection, 0, static_cast<std::uint16_t>(qstrlen(name)), name);
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(m_connection, cookie, nullptr), &std::free);
        return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    }

    // The window's property as bytes (empty when it has none).
    QByteArray Property(xcb_window_t window, xcb_atom_t property, xcb_atom_t type) {
        // The length counts 4-byte units, so up to 4096 bytes are read. A property of another type
        // than the one asked for gives no bytes, the same as a missing one.
        const xcb_get_property_cookie_t cookie =
            xcb_get_property(m_connection, 0, window, property, type, 0, 1024);
        std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
            xcb_get_property_reply(m_connection, cookie, nullptr), &std::free);
        if (!reply) return QByteArray();
        return QByteArray(static_cast<const char*>(xcb_get_property_value(reply.get())),
                          xcb_get_property_value_length(reply.get()));
    }

    // The viewable windows of the process under `window`, as xdotool's
    // "search --onlyvisible --pid" finds them.
    void Walk(xcb_window_t window, std::uint32_t pid, std::vector<DesktopWindow>& found) {
        // A process id is one 32-bit value. The size test below keeps windows without the property
        // from being read as an id.
        const QByteArray owner = Property(window, m_pidAtom, XCB_ATOM_CARDINAL);
        if (owner.size() == 4 && *reinterpret_cast<const std::uint32_t*>(owner.constData()) == pid) {
            std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attributes(
                xcb_get_window_attributes_reply(
                    m_connection, xcb_get_window_attributes(m_connection, window), nullptr),
                &std::free);
            // Geometry gives the position relative to the parent window, so only its width and
            // height are used. The place on the screen comes from translating the window's corner
            // (0, 0) to the root.
            std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
                xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr),
                &std::free);
            std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&std::free)> place(
                xcb_translate_coordinates_reply(
                    m_connection, xcb_translate_coordinates(m_connection, window, m_root, 0, 0), nullptr),
                &std::free);
            // A window may be destroyed between two of these requests; the reply is then null and
            // the window is left out. Viewable means that its ancestors are mapped too, not just
            // the window itself.
            if (attributes && geometry && place && attributes->map_state == XCB_MAP_STATE_VIEWABLE &&
                geometry->width > 0 && geometry->height > 0) {
                found.push_back({window,
                                 QRect(place->dst_x, place->dst_y, geometry->width, geometry->height),
                                 QString::fromLatin1(Property(window, m_roleAtom, XCB_ATOM_STRING))});
            }
        }
        // Children are searched even when this window belongs to another process or was left out,
        // as the windows wanted may lie at any depth.
        std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
            xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, window), nullptr), &std::free);
        if (!tree) return;
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) Walk(children[i], pid, found);
    }

    xcb_connection_t* m_connection = nullptr;
    // Stays 0 until a screen was found; no window has the id 0.
    xcb_window_t m_root = 0;
    QSize m_size;
    xcb_atom_t m_pidAtom = XCB_ATOM_NONE;
    xcb_atom_t m_roleAtom = XCB_ATOM_NONE;
    xcb_atom_t m_protocolsAtom = XCB_ATOM_NONE;
    xcb_atom_t m_pingAtom = XCB_ATOM_NONE;
    std::uint32_t m_lastPing = 0;
};

std::string DesktopSession::MissingTools() {
    // Goes through the whole list instead of stopping at the first gap, so one message names all
    // the tools to install, parted by spaces. Empty means that none is missing.
    std::string missing;
    for (const char* tool : {"Xvfb", "trayer", "xdotool", "xwininfo"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
            if (!missing.empty()) missing += ' ';
            missing += tool;
        }
    }
    return missing;
}

// Starts nothing and creates no folder; Start does both.
DesktopSession::DesktopSession(fs::path folder) : m_folder(std::move(folder)) {}

DesktopSession::~DesktopSession() {
    // The tray host is a client of the display and is stopped while the server still runs. The
    // server is a member and goes after this body has ended.
    if (m_trayer) StopProcess(*m_trayer);
    m_x.reset();  // before the display goes
}

// Tests the condition before the time, so it is tested at least once even with a limit of 0. A
// test under way is not cut short: the wait can outlast the limit by as long as one test takes.
bool DesktopSession::WaitFor(const std::function<bool()>& condition, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        // Lets the processes started here report their state changes.
        QCoreApplication::processEvents();
        if (condition()) return true;
        if (timer.elapsed() > timeoutMs) return false;
        QThread::msleep(20);
    }
}

bool DesktopSession::Start(std::string* why, bool withTrayHost) {
    for (const char* sub : {"runtime", "config", "home"}) fs::create_directories(m_folder / sub);
    // An XDG runtime directory must be open to its owner alone, so the permissions are replaced,
    // not added to.
    fs::permissions(m_folder / "runtime", fs::perms::owner_all, fs::perm_options::replace);

    // The display must answer before anything starts on it: on a machine
    // where other sessions come and go a server may lose its number to another
    // one at start; then a fresh server takes the next free number.
    bool answers = false;
    for (int attempt = 0; attempt < 3 && !answers; ++attempt) {
        if (!m_xserver.Start(why, QString::fromStdString((m_folder / "xvfb.log").string()))) return false;
        // Must be set before the first Run, as Environment() takes DISPLAY from it.
        m_display = m_xserver.Display();
        answers = WaitFor(
            [&] {
                // A server that has ended also stops the wait, so that the next attempt starts
                // without sitting out the 10 seconds. The Running() test after the wait tells the
                // two outcomes apart.
                return !m_xserver.Running() ||
                       !Run(QStringLiteral("xwininfo"), {QStringLiteral("-root")}, 3000).isEmpty();
            },
            10000) &&
                  m_xserver.Running();
    }
    // xwininfo has reached the display, but the session also needs a connection of its own, and
    // its failure counts as a display that does not answer.
    if (answers) {
        m_x = std::make_unique<XConnection>(m_display);
        answers = m_x->Connected();
    }
    if (!answers) {
        if (why) {
            *why = "the display " + m_display.toStdString() + " did not answer";
            QFile log(QString::fromStdString((m_folder / "xvfb.log").string()));
            if (log.open(QIODevice::ReadOnly)) *why += ": " + log.readAll().trimmed().right(2000).toStdString();
        }
        return false;
    }

    if (!withTrayHost) return true;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (StartTrayHost(why)) return true;
    }
    return false;
}

bool DesktopSession::StartTrayHost(std::string* why) {
    // On a second attempt the tray host of the first may still be running, and two of them would
    // compete for the one tray of the screen.
    if (m_trayer) StopProcess(*m_trayer);
    m_trayer = std::make_unique<QProcess>();
    m_trayer->setProcessEnvironment(Environment());
    m_trayer->setStandardOutputFile(QProcess::nullDevice());
    m_trayer->setStandardErrorFile(QString::fromStdString((m_folder / "trayer.log").string()));
    m_trayer->start(QStringLiteral("trayer"),
                    {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                     QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("pixel"),
                     QStringLiteral("--width"), QStringLiteral("120"), QStringLiteral("--height"),
                     QStringLiteral("24"), QStringLiteral("--transparent"), QStringLiteral("true"),
                     QStringLiteral("--alpha"), QStringLiteral("0")});
    // The result is not needed here: a tray host that did not start is not Running, which ends the
    // wait below on its first test.
    m_trayer->waitForStarted(10000);
    // The tray host is up once its window is on the screen.
    if (!WaitFor([&] {
            // Ends early if trayer exits. The state is tested again after the wait, because a true
            // result alone does not say whether the panel appeared.
            return m_trayer->state() != QProcess::Running ||
                   Run(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")})
                       .contains(QStringLiteral("panel"), Qt::CaseInsensitive);
        },
                 20000) ||
        m_trayer->state() != QProcess::Running) {
        if (why) {
            QFile log(QString::fromStdString((m_folder / "trayer.log").string()));
            *why = "trayer did not start";
            if (log.open(QIODevice::ReadOnly)) *why += ": " + log.readAll().trimmed().toStdString();
        }
        return false;
    }
    return true;
}

// Begins with the test's own environment and points the display, settings and home folder at the
// session, so that programs started with it do not use those of the person running the test.
QProcessEnvironment DesktopSession::Environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString((m_folder / "runtime").string()));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString((m_folder / "config").string()));
    env.insert(QStringLiteral("HOME"), QString::fromStdString((m_folder / "home").string()));
    // With a session bus Qt would look for a StatusNotifierItem host instead.
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    return env;
}

// Blocks until the tool has ended. A tool that is not found, takes too long, crashes or exits with
// an error gives the same empty string as one that prints nothing, so callers that need an answer
// look for text in it.
QString DesktopSession::Run(const QString& program, const QStringList& arguments, int timeoutMs) const {
    QProcess process;
    process.setProcessEnvironment(Environment());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(program, arguments);
    if (!process.waitForFinished(timeoutMs)) {
        StopProcess(process);
        return {};
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) return {};
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

std::vector<DesktopWindow> DesktopSession::WindowsOf(qint64 pid) const {
    return m_x ? m_x->WindowsOf(pid) : std::vector<DesktopWindow>();
}

// The name is the window's role (WM_WINDOW_ROLE), not its title. If several windows share it, the
// first one found in the tree is given.
std::optional<DesktopWindow> DesktopSession::WindowNamed(qint64 pid, const QString& name) const {
    for (const DesktopWindow& window : WindowsOf(pid)) {
        if (window.name == name) return window;
    }
    return std::nullopt;
}

QImage DesktopSession::Screenshot() const { return m_x ? m_x->Screenshot() : QImage(); }

unsigned long DesktopSession::FocusedWindow() const { return m_x ? m_x->FocusedWindow() : 0; }

void DesktopSession::ResetInput() const {
    if (!m_x) return;
    // A key whose window went while it was down (alt+F4 ends the program on
    // the press) stays down for the next program: let go of it as a user would.
    QStringList keys{QStringLiteral("keyup")};
    // Each symbol is written in hexadecimal, which xdotool accepts in place of a key name: 65513
    // (left Alt) becomes "0xffe9".
    for (const std::uint32_t symbol : m_x->KeysDown()) keys << QStringLiteral("0x%1").arg(symbol, 0, 16);
    // The list starts with the command itself, so a size of 1 means that no key is down and there
    // is nothing to run.
    if (keys.size() > 1) Run(QStringLiteral("xdotool"), keys);
    for (const int button : m_x->ButtonsDown())
        Run(QStringLiteral("xdotool"), {QStringLiteral("mouseup"), QString::number(button)});
    // Comes last, once keys and buttons are up, so that moving the pointer does not drag anything.
    m_x->CentrePointerAndFollowIt();
}

void SharedDesktop::Start() {
    m_missing = DesktopSession::MissingTools();
    m_folder = std::make_unique<TempDir>();
    m_session = std::make_unique<DesktopSession>(m_folder->Path() / "desktop");
    // The session object exists by now but is not started; Ready() is false because m_missing is
    // not empty.
    if (!m_missing.empty()) return;
    std::string why;
    // Ready() takes an empty m_failure for success, so a failure without a reason still needs some
    // text here.
    if (!m_session->Start(&why)) m_failure = why.empty() ? "the session did not start" : why;
}

void SharedDesktop::Stop() {
    // The session goes first, as its processes have their home, settings and logs inside the
    // folder.
    m_session.reset();
    m_folder.reset();
}

bool SharedDesktop::Ready() const { return m_session && m_missing.empty() && m_failure.empty(); }

bool DesktopSession::Settle(unsigned long window, int timeoutMs) const {
    // The first answer: the program has read what was sent before. It handles
    // input after the pass that read it, and a handler may open a window (or a
    // modal loop) that gets its own answer first: each further round trip
    // waits for one more pass of its event loop.
    for (int round = 0; round < 3; ++round) {
        // The limit holds for each round on its own: with 500 ms a slow program may take close to
        // 1500 ms in all and still count as settled. One round without an answer ends it.
        if (!m_x || !m_x->Ping(static_cast<xcb_window_t>(window), timeoutMs)) return false;
    }
    return true;
}

// Names the window to xdotool, so the keys are meant for it whichever window has the focus.
void DesktopSession::Key(unsigned long window, const QString& keys) const {
    Run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("--window"), QString::number(window), keys});
}

void DesktopSession::Click(QPoint at, int button) const {
    // One click: no pause after it (xdotool waits 100 ms after each click by default).
    Run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                                    QStringLiteral("click"), QStringLiteral("--delay"), QStringLiteral("0"),
                                    QString::number(button)});
}

void DesktopSession::DoubleClick(QPoint at) const {
    // Both clicks come from one xdotool call, 80 ms apart. Two separate calls would add the start
    // of a process between them and could exceed the time a toolkit allows for a double click.
    Run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                                    QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"),
                                    QStringLiteral("--delay"), QStringLiteral("80"), QStringLiteral("1")});
}

// Keeps a reference to the session, which must therefore outlive the program.
DesktopProgram::DesktopProgram(const DesktopSession& session, std::filesystem::path folder)
    : m_session(session), m_folder(std::move(folder)) {}

DesktopProgram::~DesktopProgram() {
    // m_pid is used below because QProcess reports 0 as the process id once the process has ended.
    if (m_process.state() != QProcess::NotRunning) StopProcess(m_process);
    // The display may serve the next program: none of this one's windows stays behind.
    if (m_pid > 0) DesktopSession::WaitFor([&] { return m_session.WindowsOf(m_pid).empty(); }, 5000);
}

void DesktopProgram::Install(const std::filesystem::path& executable) {
    namespace fs = std::filesystem;
    // The program gets a folder of its own, so that two copies in one test do not share the files
    // next to the executable.
    fs::create_directories(m_folder);
    fs::copy_file(executable, m_folder / "ombrel", fs::copy_options::overwrite_existing);
    fs::permissions(m_folder / "ombrel", fs::perms::owner_all, fs::perm_options::add);
    // The keyring module goes along, as with any copy of the programs.
    const fs::path keyring = executable.parent_path() / "libombrel-keyring.so";
    if (fs::exists(keyring))
        fs::copy_file(keyring, m_folder / keyring.filename(), fs::copy_options::overwrite_existing);
}

bool DesktopProgram::Start(const QStringList& extra) {
    QProcessEnvironment env = m_session.Environment();
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    // Each entry is NAME=VALUE, split at the first "=" alone: "A=b=c" sets A to "b=c". They come
    // last and so replace the settings made above.
    for (const QString& pair : extra) env.insert(pair.section('=', 0, 0), pair.section('=', 1));
    m_process.setProcessEnvironment(env);
    m_process.setWorkingDirectory(QString::fromStdString(m_folder.string()));
    // The logs go beside the program's folder, not into it: for "first/bin" the output is written
    // to "first/ombrel.log". Install has to run first, as it creates the folders and the
    // executable.
    const std::filesystem::path logs = m_folder.parent_path();
    m_process.setStandardOutputFile(QString::fromStdString((logs / "ombrel.log").string()));
    m_process.setStandardErrorFile(QString::fromStdString(ErrorLog().string()));
    m_process.start(QString::fromStdString((m_folder / "ombrel").string()), {});
    const bool started = m_process.waitForStarted(10000);
    if (started) m_pid = m_process.processId();
    return started;
}

std::optional<DesktopWindow> DesktopProgram::Showing(const ProgramWindow& window) const {
    std::optional<DesktopWindow> found = m_session.WindowNamed(m_process.processId(), window.name);
    // A window with the right name but another size counts as not showing, so the waits below go
    // on until it has the expected size.
    if (found && found->geometry.size() != window.size) return std::nullopt;
    return found;
}

std::optional<DesktopWindow> DesktopProgram::WaitForWindow(const ProgramWindow& window, int timeoutMs) const {
    std::optional<DesktopWindow> found;
    // Keeps the result of the latest test, so after a time-out the value returned is empty.
    DesktopSession::WaitFor([&] { return (found = Showing(window)).has_value(); }, timeoutMs);
    return found;
}

std::optional<DesktopWindow> DesktopProgram::WaitForFocusedWindow(const ProgramWindow& window,
                                                                  int timeoutMs) const {
    std::optional<DesktopWindow> found;
    DesktopSession::WaitFor(
        [&] {
            found = Showing(window);
            return found && m_session.FocusedWindow() == found->id;
        },
        timeoutMs);
    // After a time-out found may hold a window that is shown without the focus. The second test
    // turns that into an empty result; it also drops a window that lost the focus in the meantime.
    return found && m_session.FocusedWindow() == found->id ? found : std::nullopt;
}

bool DesktopProgram::WaitForNoWindow(const ProgramWindow& window, int timeoutMs) const {
    // Goes by name alone: a window of another size still counts as there. A hidden or minimised
    // one counts as gone, since the search lists viewable windows only.
    return DesktopSession::WaitFor(
        [&] { return !m_session.WindowNamed(m_process.processId(), window.name).has_value(); },
        timeoutMs);
}

}  // namespace TestSupport
