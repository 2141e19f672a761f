/*
 * Tests a tray icon control from both sides: the records it hands to a shell and the events it
 * raises for notifications coming back. Most tests use a recording shell, where message 0 adds the
 * icon, 1 changes it and 2 removes it. Notifications are sent to the control's hook handle; each
 * raises MouseMove first and then, for the left and right buttons, a second event decoded from it.
 * The last two tests use the Qt adapter instead and start from activations of a real tray icon
 * object.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/desktop/IconHandle.h"
#include "platform/desktop/MessageWindow.h"
#include "platform/desktop/TrayShell.h"
#include "support/FakeTrayShell.h"
#include "ui/controls/PropertyBag.h"
#include "ui/controls/Systray.h"

namespace {

using RecordingShell = TestSupport::FakeTrayShell;

// The length is given explicitly, so the string holds the NUL and the padding after it; built from
// the pointer alone it would end at the NUL.
std::string TipField(const NotifyIconData& record) {
    return std::string(record.szTip, sizeof record.szTip);
}

// Every event of the control, by name, with its four arguments.
struct EventLog {
    // Each event adds one entry to both vectors, so an index means the same event in each as long
    // as neither is cleared alone.
    std::vector<std::string> names;
    std::vector<std::vector<float>> args;
    std::vector<QMetaObject::Connection> connections;

    // The slots keep the address of this log, so it must stay in one place while the tray can
    // raise events.
    explicit EventLog(Systray& tray) {
        using Signal = void (Systray::*)(short&, short&, float&, float&);
        const std::vector<std::pair<const char*, Signal>> table = {
            {"MouseMove", &Systray::MouseMove},
            {"LButtonDblClick", &Systray::LButtonDblClick},
            {"LButtonDown", &Systray::LButtonDown},
            {"LButtonUp", &Systray::LButtonUp},
            {"RButtonDblClick", &Systray::RButtonDblClick},
            {"RButtonDown", &Systray::RButtonDown},
            {"RButtonUp", &Systray::RButtonUp}};
        for (const auto& [name, signal] : table) {
            // The name is copied into a plain variable because a lambda can't capture a structured
            // binding before C++20.
            const std::string n = name;
            connections.push_back(QObject::connect(
                &tray, signal, &tray, [this, n](short& b, short& s, float& x, float& y) {
                    names.push_back(n);
                    // The arguments are references that other receivers may change, so their
                    // values are copied as they stand when this slot runs. Floats hold the two
                    // shorts as well.
                    args.push_back({float(b), float(s), x, y});
                }));
        }
    }
};

// Plays the part of the shell: the message is the callback message the control puts into its
// record, 1 is the icon id from that record, and the last argument tells what the mouse did.
void Notify(Systray& tray, std::uint32_t mouseMessage) {
    MessageWindow::Send(tray.HookHandle(), TrayMouse::Move, 1, mouseMessage);
}

TEST(Systray, AddFillsTheWholeRecord) {
    RecordingShell shell;
    Systray tray(nullptr, &shell);
    tray.SethIcon(0x1234);
    tray.SetTip("Ombrel");
    EXPECT_TRUE(shell.calls.empty()) << "nothing reaches the shell while disabled";
    tray.SetEnabled(true);
    ASSERT_EQ(shell.calls.size(), 1u);
    const NotifyIconData& r = shell.calls[0].record;
    EXPECT_EQ(shell.calls[0].message, 0u);
    // Six four-byte fields make 24 bytes, and the 64-byte tip brings the record to 88.
    EXPECT_EQ(r.cbSize, 88u);
    EXPECT_EQ(r.hWnd, tray.HookHandle());
    EXPECT_NE(r.hWnd, 0u);
    EXPECT_EQ(r.uID, 1u);
    // The flags 1, 2 and 4 together mark the callback message, the icon and the tip as filled in.
    EXPECT_EQ(r.uFlags, 7u);
    EXPECT_EQ(r.uCallbackMessage, TrayMouse::Move);
    EXPECT_EQ(r.hIcon, 0x1234u);
    // Six letters, the NUL and 57 spaces fill the 64 bytes exactly.
    EXPECT_EQ(TipField(r), std::string("Ombrel") + '\0' + std::string(57, ' '));
}

TEST(Systray, EveryWriteOfEnabledAddsOrRemoves) {
    RecordingShell shell;
    Systray tray(nullptr, &shell);
    tray.SetEnabled(true);
    tray.SetEnabled(true);
    tray.SetTip("3 total messages");
    tray.SetEnabled(false);
    tray.SetEnabled(false);
    std::vector<std::uint32_t> messages;
    for (const auto& call : shell.calls) messages.push_back(call.message);
    // Writing the value that Enabled already has is not skipped, so there are two adds and two
    // removals. The tip changed while the icon was enabled, which gives the single 1 between them.
    EXPECT_EQ(messages, (std::vector<std::uint32_t>{0, 0, 1, 2, 2}));
    // Call 3 is the first removal. The tip has 16 characters, so 17 bytes cover it and its NUL.
    EXPECT_EQ(TipField(shell.calls[3].record).substr(0, 17), std::string("3 total messages") + '\0')
        << "removal uses the record as last filled";
}

TEST(Systray, ChangesWhileDisabledShowAtTheNextAdd) {
    RecordingShell shell;
    Systray tray(nullptr, &shell);
    tray.SetEnabled(true);
    tray.SetEnabled(false);
    tray.SethIcon(77);
    tray.SetTip("later");
    // These are the first add and its removal. The new icon and tip were only stored, since the
    // control was disabled.
    EXPECT_EQ(shell.calls.size(), 2u);
    tray.SetEnabled(true);
    ASSERT_EQ(shell.calls.size(), 3u);
    EXPECT_EQ(shell.calls[2].record.hIcon, 77u);
    EXPECT_EQ(TipField(shell.calls[2].record).substr(0, 6), std::string("later") + '\0');
    tray.SethIcon(78);
    ASSERT_EQ(shell.calls.size(), 4u);
    EXPECT_EQ(shell.calls[3].message, 1u);
    EXPECT_EQ(shell.calls[3].record.hIcon, 78u);
}

TEST(Systray, TipFieldHoldsAtMostSixtyThreeCharactersThenNul) {
    struct Case {
        std::string tip;
        std::string shown;  // the bytes before the NUL
    };
    const std::string s63(63, 'a');
    // A tip of 64 characters loses its last one to make room for the NUL. The shown text is
    // counted in the shell's code page: the two UTF-8 bytes of the accented letter become one
    // byte, and the three of the envelope become one question mark.
    const std::vector<Case> cases = {
        {"", ""},
        {"x", "x"},
        {s63, s63},
        {s63 + "b", s63},
        {std::string(200, 'c'), std::string(63, 'c')},
        {"caf\xC3\xA9", "caf\xE9"},       // in the shell's code page
        {"\xE2\x9C\x89 mail", "? mail"},  // no such character there
    };
    for (const Case& c : cases) {
        // Each case gets its own shell and control, so call 0 is always the add made for this tip.
        RecordingShell shell;
        Systray tray(nullptr, &shell);
        tray.SetTip(c.tip);
        tray.SetEnabled(true);
        const std::string field = TipField(shell.calls.at(0).record);
        EXPECT_EQ(field.substr(0, c.shown.size()), c.shown) << c.tip;
        EXPECT_EQ(field[c.shown.size()], '\0') << c.tip;
        // Spaces fill what is left of the 64 bytes: the tip "x" is followed by the NUL and 62
        // spaces, while a tip of 63 characters leaves no room for any.
        EXPECT_EQ(field.substr(c.shown.size() + 1), std::string(63 - c.shown.size(), ' ')) << c.tip;
    }
}

TEST(Systray, RemovingAnIconNeverAddedSendsTheEmptyRecord) {
    RecordingShell shell;
    Systray tray(nullptr, &shell);
    tray.SetEnabled(false);
    ASSERT_EQ(shell.calls.size(), 1u);
    EXPECT_EQ(shell.calls[0].message, 2u);
    // The record is first filled by an add. None has happened here, so the removal carries zeros,
    // even for the size and the window handle.
    EXPECT_EQ(shell.calls[0].record.cbSize, 0u);
    EXPECT_EQ(shell.calls[0].record.hWnd, 0u);
}

TEST(Systray, DestructionRemovesAnEnabledIconOnly) {
    RecordingShell shell;
    { Systray tray(nullptr, &shell); }
    // This control was never enabled, so its destructor makes no call; the next one is destroyed
    // while enabled and sends the removal itself.
    EXPECT_TRUE(shell.calls.empty());
    {
        Systray tray(nullptr, &shell);
        tray.SetEnabled(true);
    }
    ASSERT_EQ(shell.calls.size(), 2u);
    EXPECT_EQ(shell.calls[1].message, 2u);
}

TEST(Systray, NotificationsAreDecodedAfterAMouseMove) {
    struct Case {
        const char* what;
        std::vector<std::uint32_t> messages;
        std::vector<std::string> events;
    };
    // Each message gives a MouseMove, so a right click of two messages makes four events. In a
    // double-click, the double-click message stands in for the second button down, and a button up
    // still follows it. Middle button messages have no event of their own and leave only the
    // MouseMove.
    const std::vector<Case> cases = {
        {"right click",
         {TrayMouse::RightDown, TrayMouse::RightUp},
         {"MouseMove", "RButtonDown", "MouseMove", "RButtonUp"}},
        {"left double-click",
         {TrayMouse::LeftDown, TrayMouse::LeftUp, TrayMouse::LeftDoubleClick, TrayMouse::LeftUp},
         {"MouseMove", "LButtonDown", "MouseMove", "LButtonUp", "MouseMove", "LButtonDblClick",
          "MouseMove", "LButtonUp"}},
        {"right double-click", {TrayMouse::RightDoubleClick}, {"MouseMove", "RButtonDblClick"}},
        {"pointer over the icon", {TrayMouse::Move}, {"MouseMove"}},
        {"middle button", {TrayMouse::MiddleDown, TrayMouse::MiddleUp}, {"MouseMove", "MouseMove"}},
    };
    for (const Case& c : cases) {
        RecordingShell shell;
        Systray tray(nullptr, &shell);
        EventLog log(tray);
        for (std::uint32_t m : c.messages) Notify(tray, m);
        EXPECT_EQ(log.names, c.events) << c.what;
    }
}

TEST(Systray, DecodedEventCarriesTheMouseMovesArguments) {
    RecordingShell shell;
    Systray tray(nullptr, &shell);
    EventLog log(tray);
    Notify(tray, TrayMouse::RightUp);
    ASSERT_EQ(log.args.size(), 2u);
    // The icon id arrives as the first argument and the mouse message as the third, X, which is
    // the value the decoding goes by.
    EXPECT_EQ(log.args[0], (std::vector<float>{1, 0, float(TrayMouse::RightUp), 0}))
        << "the icon id reads as the left button";
    EXPECT_EQ(log.args[1], log.args[0]);
}

TEST(Systray, AMouseMoveHandlerThatChangesXChangesTheDecoding) {
    RecordingShell shell;
    Systray tray(nullptr, &shell);
    // X is a reference and the slots run before the emit returns, so the control decodes whatever
    // value the handlers leave in it.
    QObject::connect(&tray, &Systray::MouseMove, &tray, [](short&, short&, float& X, float&) {
        if (X == TrayMouse::RightDown) X = TrayMouse::LeftDown;
    });
    EventLog log(tray);
    Notify(tray, TrayMouse::RightDown);
    EXPECT_EQ(log.names.back(), "LButtonDown");
}

TEST(Systray, NotificationsDuringADecodedEventRaiseOnlyMouseMove) {
    RecordingShell shell;
    Systray tray(nullptr, &shell);
    EventLog log(tray);
    bool busyInside = false;
    QObject::connect(&tray, &Systray::RButtonUp, &tray, [&](short&, short&, float&, float&) {
        // As if the tray menu ran its own loop and the user clicked the icon again.
        busyInside = tray.Busy();
        Notify(tray, TrayMouse::LeftDown);
        Notify(tray, TrayMouse::LeftUp);
    });
    Notify(tray, TrayMouse::RightUp);
    EXPECT_TRUE(busyInside);
    EXPECT_FALSE(tray.Busy());
    // The log was connected before the handler above, so it notes RButtonUp before the two nested
    // notifications are sent. Those were left undecoded and add only their MouseMoves.
    EXPECT_EQ(log.names,
              (std::vector<std::string>{"MouseMove", "RButtonUp", "MouseMove", "MouseMove"}));
    Notify(tray, TrayMouse::LeftDown);
    EXPECT_EQ(log.names.back(), "LButtonDown") << "nothing was queued; the next one decodes again";
}

TEST(Systray, AReceiverMayDestroyTheControl) {
    RecordingShell shell;
    auto* tray = new Systray(nullptr, &shell);
    tray->SetEnabled(true);
    // The handle is read now because the pointer is dangling after the first Send, and nothing
    // below may use it.
    const std::uint32_t hook = tray->HookHandle();
    // The control is destroyed while it is still raising this signal, so its code must not touch a
    // member once the emit returns.
    QObject::connect(tray, &Systray::RButtonUp, tray,
                     [&](short&, short&, float&, float&) { delete tray; });
    MessageWindow::Send(hook, TrayMouse::Move, 1, TrayMouse::RightUp);
    // The add from SetEnabled, then the removal sent by the destructor.
    ASSERT_EQ(shell.calls.size(), 2u);
    EXPECT_EQ(shell.calls[1].message, 2u);
    EXPECT_FALSE(MessageWindow::Send(hook, TrayMouse::Move, 1, TrayMouse::RightUp))
        << "the hook went with the control";
}

TEST(Systray, IconStaysUntilDisabledAndClicksReachTheControl) {
    RecordingShell shell;
    Systray tray(nullptr, &shell);
    tray.SetEnabled(true);
    tray.SetEnabled(true);  // the second add is refused; the icon stays
    ASSERT_NE(shell.Find(tray.HookHandle()), nullptr);
    EXPECT_EQ(shell.icons.size(), 1u);
    int doubles = 0;
    QObject::connect(&tray, &Systray::LButtonDblClick, &tray, [&] { ++doubles; });
    // The list is a full double-click. Its down and up messages decode to other events, so the
    // counter rises just once.
    EXPECT_TRUE(shell.Click(tray.HookHandle(), {TrayMouse::LeftDown, TrayMouse::LeftUp,
                                                TrayMouse::LeftDoubleClick, TrayMouse::LeftUp}));
    EXPECT_EQ(doubles, 1);
    tray.SetEnabled(false);
    EXPECT_EQ(shell.Find(tray.HookHandle()), nullptr);
    // With the icon gone, the shell finds nobody to deliver the click to.
    EXPECT_FALSE(shell.Click(tray.HookHandle(), {TrayMouse::LeftDoubleClick}));
}

TEST(SystrayProperties, SavedUnderIconButRestoredFromHIcon) {
    RecordingShell shell;
    Systray tray(nullptr, &shell);
    PropertyBag empty;
    tray.WriteProperties(empty);
    EXPECT_TRUE(empty.Keys().empty());

    tray.SethIcon(42);
    tray.SetTip("Ombrel");
    tray.SetEnabled(true);
    PropertyBag bag;
    tray.WriteProperties(bag);
    EXPECT_EQ(bag.Keys(), (std::vector<std::string>{"Enabled", "Icon", "Tip"}));

    const std::size_t callsBefore = shell.calls.size();
    Systray restored(nullptr, &shell);
    restored.ReadProperties(bag);
    EXPECT_TRUE(restored.Enabled());
    // The value 42 was saved under "Icon", but reading looks for "hIcon", finds no such key and
    // takes the default 0.
    EXPECT_EQ(restored.hIcon(), 0u) << "whatever was saved";
    EXPECT_EQ(restored.Tip(), "Ombrel");
    // Enabled reads as true after loading although no icon was added; an icon appears only once
    // SetEnabled is called.
    EXPECT_EQ(shell.calls.size(), callsBefore) << "restoring calls no shell";
    // Clears the restored flag before the destructor runs, which would otherwise send a removal
    // for a control still enabled.
    restored.SetEnabled(false);
}

// With the real adapter on a host that reports one activation per click, one
// click opens the program: the double-click handler runs once.
TEST(SystrayOnQtShell, StatusNotifierActivationIsADoubleClick) {
    QtTrayShell shell(TrayHostKind::StatusNotifier);
    Systray tray(nullptr, &shell);
    tray.SethIcon(IconHandles::FromResource(QStringLiteral(":/no-such-icon")));
    tray.SetTip("Ombrel");
    tray.SetEnabled(true);
    ASSERT_NE(shell.IconOf(tray.HookHandle(), 1), nullptr);
    EXPECT_EQ(shell.IconOf(tray.HookHandle(), 1)->toolTip(), QStringLiteral("Ombrel"));
    EventLog log(tray);
    shell.Activate(tray.HookHandle(), 1, QSystemTrayIcon::Trigger);
    // The event is counted rather than compared as a list, so button events around it do not
    // matter.
    EXPECT_EQ(std::count(log.names.begin(), log.names.end(), "LButtonDblClick"), 1);
    log.names.clear();
    shell.Activate(tray.HookHandle(), 1, QSystemTrayIcon::Context);
    // The host reports one activation, and the adapter passes it on as a press and a release, each
    // preceded by its MouseMove.
    EXPECT_EQ(log.names,
              (std::vector<std::string>{"MouseMove", "RButtonDown", "MouseMove", "RButtonUp"}));
    tray.SetEnabled(false);
    EXPECT_EQ(shell.IconOf(tray.HookHandle(), 1), nullptr);
}

TEST(SystrayOnQtShell, RemovingTheIconFromItsOwnMenuIsSafe) {
    QtTrayShell shell(TrayHostKind::XEmbed);
    Systray tray(nullptr, &shell);
    tray.SetEnabled(true);
    int ups = 0;
    QObject::connect(&tray, &Systray::RButtonUp, &tray, [&](short&, short&, float&, float&) {
        ++ups;
        // This runs while the icon's own activated signal is still being emitted, so destroying
        // the icon object right here would free the sender in the middle of its signal.
        tray.SetEnabled(false);  // "Exit" chosen from the tray menu
    });
    QSystemTrayIcon* icon = shell.IconOf(tray.HookHandle(), 1);
    ASSERT_NE(icon, nullptr);
    // The icon pointer must not be used after this line, since the handler has removed the icon by
    // then.
    emit icon->activated(QSystemTrayIcon::Context);
    EXPECT_EQ(ups, 1);
    EXPECT_EQ(shell.IconOf(tray.HookHandle(), 1), nullptr);
}

}  // namespace
