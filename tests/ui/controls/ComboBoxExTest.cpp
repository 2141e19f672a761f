/*
 * Tests a combo control made of a text box lying over a QComboBox. ComboHost puts one in a window,
 * finds the two inner widgets and logs six of the control's signals by name. The tests send mouse
 * and key input to the inner widgets, or call the setters as a host would, and then compare the
 * log, whose order matters. Opening and closing the list and layout changes need a Pump before the
 * result is checked, while SetListIndex takes effect within the call.
 */
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <string>
#include <vector>

#include "ControlTestUtil.h"
#include "support/QtTestSupport.h"
#include "ui/controls/ComboBoxEx.h"
#include "ui/controls/ControlError.h"
#include "ui/controls/PropertyBag.h"

using namespace ControlTest;

namespace {

// A window with one drop-down, as the account editor uses it: locked, list
// filled at run time, events recorded by name.
struct ComboHost {
    // Declared first because combo is created as its child. The window also owns the combo and
    // deletes it.
    QWidget window;
    ComboBoxEx* combo;
    QLineEdit* txt;
    QComboBox* cmb;
    std::vector<std::string> events;

    ComboHost() : combo(new ComboBoxEx(&window)) {
        window.setGeometry(50, 50, 300, 200);
        combo->setGeometry(10, 10, 150, 20);
        // The inner widgets are found by object name; findChild returns null if a name changes,
        // and the tests use both pointers unchecked.
        txt = combo->findChild<QLineEdit*>(QStringLiteral("txt"));
        cmb = combo->findChild<QComboBox*>(QStringLiteral("cmb"));
        // Builds a handler that appends a fixed name to events. It captures this, so a ComboHost
        // must stay where it was built and not be copied. KeyDown and KeyPress are not logged, so
        // the expected lists do not contain them.
        auto record = [this](const char* name) { return [this, name] { events.push_back(name); }; };
        QObject::connect(combo, &ComboBoxEx::Change, combo, record("Change"));
        QObject::connect(combo, &ComboBoxEx::ItemSelect, combo, record("ItemSelect"));
        QObject::connect(combo, &ComboBoxEx::Click, combo, record("Click"));
        QObject::connect(combo, &ComboBoxEx::DropDown, combo, record("DropDown"));
        QObject::connect(combo, &ComboBoxEx::KeyUp, combo, record("KeyUp"));
        QObject::connect(combo, &ComboBoxEx::Scroll, combo, record("Scroll"));
        window.show();
        window.activateWindow();
        TestSupport::Pump(10);
    }
    // Closes a list a test has left open while the window and the log still exist; the members are
    // destroyed after this body.
    ~ComboHost() { cmb->hidePopup(); }
    // Leaves the text "Hotmail", item 0 selected and the control locked. The log is cleared last
    // because selecting the item raises events of its own.
    void ServerTypes() {
        combo->SetText("");
        combo->SetLocked(true);
        combo->AddItem("Hotmail");
        combo->AddItem("POP3");
        combo->SetListIndex(0);
        events.clear();
    }
    // The click goes to the text box, since it covers the combo and is what a user would hit.
    void ClickText() {
        Press(*txt, {5, 5});
        Release(*txt, {5, 5});
    }
};

TEST(ComboBoxEx, DefaultsOfANewControl) {
    ComboBoxEx combo;
    EXPECT_EQ(combo.Text(), "Text1");
    EXPECT_EQ(combo.BackColor(), 0x80000005u);
    EXPECT_EQ(combo.ForeColor(), 0x80000008u);
    EXPECT_EQ(combo.BorderStyle(), 1);
    EXPECT_EQ(combo.ListCount(), 0);
    EXPECT_EQ(combo.ListIndex(), -1);
    EXPECT_EQ(combo.NewIndex(), -1);
    EXPECT_FALSE(combo.Sorted());
    EXPECT_EQ(combo.ScrollBars(), 0);
    EXPECT_FALSE(combo.Dropped());
}

TEST(ComboBoxEx, TheComboLiesUnderTheTextWithItsBottomOnTheControls) {
    ComboHost host;
    // Fixes the combo's height at 21, so that the expected positions do not depend on the widget
    // style.
    host.cmb->resize(host.cmb->width(), 21);
    host.combo->resize(120, 17);
    TestSupport::Pump();
    EXPECT_EQ(host.txt->geometry(), QRect(0, 0, 120, 17));
    // The top is the control's height less the combo's: 17 - 21 = -4 here, and 30 - 21 = 9 after
    // the second resize.
    EXPECT_EQ(host.cmb->geometry(), QRect(0, -4, 120, 21));
    EXPECT_EQ(host.combo->childAt(5, 5), host.txt) << "the text box covers the combo";
    host.combo->resize(80, 30);
    TestSupport::Pump();
    EXPECT_EQ(host.cmb->geometry(), QRect(0, 9, 80, 21));
}

TEST(ComboBoxEx, ChoosingAnItemInTheListCopiesItThenRaisesItemSelect) {
    ComboHost host;
    host.ServerTypes();
    int selectCalls = 0;
    // Runs in addition to the logging handler and looks at Text during the signal; checking it
    // afterwards would not prove the order.
    QObject::connect(host.combo, &ComboBoxEx::ItemSelect, host.combo, [&] {
        ++selectCalls;
        EXPECT_EQ(host.combo->Text(), "POP3") << "Text holds the item when ItemSelect arrives";
    });
    host.combo->SetDropped(true);
    TestSupport::Pump();
    ASSERT_TRUE(host.combo->Dropped());
    QAbstractItemView* view = host.cmb->view();
    // Moving the current row just highlights "POP3"; the Return key then makes the choice.
    view->setCurrentIndex(view->model()->index(1, 0));
    QTest::keyClick(view, Qt::Key_Return);
    TestSupport::Pump();
    EXPECT_EQ(selectCalls, 1);
    // Choosing from the list raises no Click, and Change comes first because the text is replaced
    // before the selection is announced.
    EXPECT_EQ(host.events, (std::vector<std::string>{"DropDown", "Change", "ItemSelect"}));
    EXPECT_EQ(host.combo->ListIndex(), 1);
    EXPECT_FALSE(host.combo->Dropped());
}

TEST(ComboBoxEx, SettingListIndexSelectsAtOnce) {
    ComboHost host;
    host.ServerTypes();
    host.combo->SetListIndex(1);
    EXPECT_EQ(host.events, (std::vector<std::string>{"Change", "ItemSelect"}));
    EXPECT_EQ(host.combo->Text(), "POP3");
    host.events.clear();
    host.combo->SetListIndex(1);
    EXPECT_EQ(host.events, (std::vector<std::string>{"ItemSelect"}))
        << "the same item again: no change of text, still a selection";
    host.events.clear();
    // -1 removes the selection silently and leaves the text of the last item standing.
    host.combo->SetListIndex(-1);
    EXPECT_TRUE(host.events.empty());
    EXPECT_EQ(host.combo->ListIndex(), -1);
    EXPECT_EQ(host.combo->Text(), "POP3");
}

TEST(ComboBoxEx, ClickOnALockedControlDropsTheListBelowIt) {
    ComboHost host;
    host.ServerTypes();
    host.ClickText();
    TestSupport::Pump();
    EXPECT_EQ(host.events, (std::vector<std::string>{"Click", "DropDown"}));
    EXPECT_TRUE(host.combo->Dropped());
    QWidget* popup = host.cmb->view()->window();
    // The control's lower edge is taken to screen coordinates, and the popup may overlap it by one
    // pixel.
    EXPECT_GE(popup->geometry().top(),
              host.combo->mapToGlobal(QPoint(0, host.combo->height())).y() - 1)
        << "the list opens below the control";
    EXPECT_EQ(host.combo->Text(), "Hotmail") << "a locked text stays";

    host.ClickText();  // while open
    // DropDown reports the opening, so a click on an open list adds just another Click.
    EXPECT_EQ(host.events, (std::vector<std::string>{"Click", "DropDown", "Click"}));
    EXPECT_TRUE(host.combo->Dropped());
}

TEST(ComboBoxEx, DownOpensEscClosesAndKeyUpComesAfter) {
    ComboHost host;
    host.ServerTypes();
    std::vector<bool> droppedAtKeyUp;
    // Records whether the list is open at the moment KeyUp arrives, to show that the key has
    // already had its effect by then.
    QObject::connect(host.combo, &ComboBoxEx::KeyUp, host.combo, [&](short& KeyCode, short&) {
        droppedAtKeyUp.push_back(host.combo->Dropped());
        EXPECT_TRUE(KeyCode == 40 || KeyCode == 27 || KeyCode == 65) << KeyCode;
    });
    QTest::keyPress(host.txt, Qt::Key_Down);
    QTest::keyRelease(host.txt, Qt::Key_Down);
    TestSupport::Pump();
    EXPECT_TRUE(host.combo->Dropped());
    QTest::keyPress(host.txt, Qt::Key_Escape);
    QTest::keyRelease(host.txt, Qt::Key_Escape);
    TestSupport::Pump();
    EXPECT_FALSE(host.combo->Dropped());
    // A release without a press: even so KeyUp is raised, and the list stays as it was.
    QTest::keyRelease(host.txt, Qt::Key_A);
    EXPECT_FALSE(host.combo->Dropped()) << "other keys leave the list alone";
    EXPECT_EQ(droppedAtKeyUp, (std::vector<bool>{true, false, false}));
    EXPECT_EQ(host.events, (std::vector<std::string>{"DropDown", "KeyUp", "KeyUp", "KeyUp"}));
}

TEST(ComboBoxEx, KeyArgumentsAreWrittenBack) {
    ComboHost host;
    host.combo->SetText("");
    host.txt->setFocus();
    auto connection =
        QObject::connect(host.combo, &ComboBoxEx::KeyPress, host.combo, [](short& KeyAscii) {
            // The argument is a reference, and what the handler leaves in it decides what is
            // typed: "abxc" turns into "Abc", with a replaced, x dropped, and b and c untouched.
            if (KeyAscii == 'x') KeyAscii = 0;    // cancelled
            if (KeyAscii == 'a') KeyAscii = 'A';  // typed in its place
        });
    QTest::keyClicks(host.txt, "abxc");
    EXPECT_EQ(host.combo->Text(), "Abc");
    QObject::disconnect(connection);

    std::vector<short> codes;
    QObject::connect(host.combo, &ComboBoxEx::KeyDown, host.combo,
                     [&](short& KeyCode, short& Shift) {
                         codes.push_back(KeyCode);
                         codes.push_back(Shift);
                         // The code is logged before it is set to 0, so 46 still appears in codes.
                         if (KeyCode == 46) KeyCode = 0;  // the host keeps Delete from the text
                     });
    // At the end of the text Delete would have nothing to remove and the next check would pass by
    // itself; at position 0 it would take the "A".
    host.txt->setCursorPosition(0);
    QTest::keyClick(host.txt, Qt::Key_Delete);
    EXPECT_EQ(host.combo->Text(), "Abc");
    QTest::keyClick(host.txt, Qt::Key_Q, Qt::ShiftModifier);
    // Read as pairs of key code and shift state: Delete 46 with 0, Shift 16 with 1, Q 81 with 1.
    EXPECT_EQ(codes, (std::vector<short>{46, 0, 16, 1, 81, 1})) << "Shift itself comes down first";
}

TEST(ComboBoxEx, LockedTextCannotBeTypedButKeysStillArrive) {
    ComboHost host;
    host.ServerTypes();
    host.txt->setFocus();
    int presses = 0;
    // Locked blocks the edit, not the signal: both z keys are counted while the text stays.
    QObject::connect(host.combo, &ComboBoxEx::KeyPress, host.combo, [&](short&) { ++presses; });
    QTest::keyClicks(host.txt, "zz");
    EXPECT_EQ(host.combo->Text(), "Hotmail");
    EXPECT_EQ(presses, 2);
}

TEST(ComboBoxEx, AddItemAtAnIndexOrAtTheEndAndClearKeepsTheText) {
    ComboBoxEx combo;
    combo.SetText("shown");
    combo.AddItem("b");
    combo.AddItem("d");
    // Inserting moves the later items up: b, d becomes a, b, d, and then a, b, c, d with "c" at
    // index 2. NewIndex gives the place of the latest insertion.
    combo.AddItem("a", 0);
    EXPECT_EQ(combo.NewIndex(), 0);
    combo.AddItem("c", 2);
    EXPECT_EQ(combo.NewIndex(), 2);
    // An index equal to ListCount is allowed and appends.
    combo.AddItem("e", 4);
    ASSERT_EQ(combo.ListCount(), 5);
    EXPECT_EQ(combo.ListIndex(), -1) << "adding items selects none of them";
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(combo.List(i), std::string(1, static_cast<char>('a' + i)));
    EXPECT_EQ(combo.Text(), "shown");
    // The number belongs to its item; items that were given none report 0.
    combo.SetItemData(3, -7);
    EXPECT_EQ(combo.ItemData(3), -7);
    EXPECT_EQ(combo.ItemData(0), 0);
    combo.SetList(1, "B");
    EXPECT_EQ(combo.List(1), "B");

    combo.Clear();
    EXPECT_EQ(combo.ListCount(), 0);
    EXPECT_EQ(combo.Text(), "shown");
}

// Each case gives a call and the error number it must throw. With two items, 2 is the first index
// past the end, and -2 the first ListIndex below the permitted -1. AddItem accepts 2 as an append,
// so its first bad index is 3. The 16-bit range is checked before the list's bounds: 40000 is also
// past the end and -40000 also negative, yet both give 6 and not 380.
TEST(ComboBoxEx, BadIndexesAreRefused) {
    struct Case {
        const char* what;
        std::function<void(ComboBoxEx&)> call;
        int number;
    };
    const std::vector<Case> cases = {
        {"List past the end", [](ComboBoxEx& c) { (void)c.List(2); }, 380},
        {"List negative", [](ComboBoxEx& c) { (void)c.List(-1); }, 380},
        {"ItemData past the end", [](ComboBoxEx& c) { c.SetItemData(5, 1); }, 380},
        {"ListIndex past the end", [](ComboBoxEx& c) { c.SetListIndex(2); }, 380},
        {"ListIndex -2", [](ComboBoxEx& c) { c.SetListIndex(-2); }, 380},
        {"ListIndex beyond 16 bits", [](ComboBoxEx& c) { c.SetListIndex(40000); }, 6},
        {"List beyond 16 bits", [](ComboBoxEx& c) { (void)c.List(-40000); }, 6},
        {"AddItem past the end", [](ComboBoxEx& c) { c.AddItem("x", 3); }, 5},
    };
    for (const Case& c : cases) {
        // A new control for each case, so that one call cannot affect the next.
        ComboBoxEx combo;
        combo.AddItem("one");
        combo.AddItem("two");
        try {
            c.call(combo);
            ADD_FAILURE() << c.what << ": not refused";
        } catch (const ControlError& error) {
            EXPECT_EQ(error.Number(), c.number) << c.what;
        }
        // A refused call must leave list and text as they were.
        EXPECT_EQ(combo.ListCount(), 2) << c.what;
        EXPECT_EQ(combo.Text(), "Text1") << c.what;
    }
}

TEST(ComboBoxEx, DroppedIsRefusedOutsideRunTime) {
    ComboHost host;
    host.ServerTypes();
    // Outside user mode the request to drop the list throws, and it does so before DropDown is
    // raised.
    host.combo->SetUserMode(false);
    try {
        host.combo->SetDropped(true);
        FAIL() << "not refused";
    } catch (const ControlError& error) {
        EXPECT_EQ(error.Number(), 387);
    }
    EXPECT_FALSE(host.combo->Dropped());
    EXPECT_TRUE(host.events.empty());
}

TEST(ComboBoxEx, DisabledControlIgnoresTheUserButNotTheHost) {
    ComboHost host;
    host.ServerTypes();
    host.combo->SetEnabled(false);
    host.ClickText();
    QTest::keyPress(host.txt, Qt::Key_Down);
    QTest::keyRelease(host.txt, Qt::Key_Down);
    TestSupport::Pump();
    EXPECT_FALSE(host.combo->Dropped());
    EXPECT_TRUE(host.events.empty());
    // Selecting from code still changes the text and raises the same events as on an enabled
    // control.
    host.combo->SetListIndex(1);
    EXPECT_EQ(host.events, (std::vector<std::string>{"Change", "ItemSelect"}));
}

TEST(ComboBoxEx, ScrollingTheListIsReported) {
    ComboHost host;
    host.combo->SetText("");
    for (int i = 0; i < 60; ++i) host.combo->AddItem("item " + std::to_string(i));
    host.combo->SetDropped(true);
    TestSupport::Pump();
    QScrollBar* bar = host.cmb->view()->verticalScrollBar();
    // Without a range to scroll, setValue would change nothing and no signal could follow; 60
    // items are meant to exceed the visible rows.
    ASSERT_GT(bar->maximum(), 0);
    bar->setValue(bar->maximum());
    // Asks just for at least one Scroll, since the number of signals is not fixed.
    EXPECT_NE(std::find(host.events.begin(), host.events.end(), "Scroll"), host.events.end());
}

TEST(ComboBoxExProperties, SaveInTableOrderAndLoadPassesValuesOn) {
    QWidget window;
    auto* combo = new ComboBoxEx(&window);
    PropertyBag defaults;
    combo->WriteProperties(defaults);
    // Values equal to their default are left out of the bag. ListIndex is written even for a new
    // control, as its -1 differs from the default 0.
    EXPECT_EQ(defaults.Keys(), (std::vector<std::string>{"ListIndex"}))
        << "an empty list has no selection, which differs from the default 0";
    EXPECT_EQ(defaults.ReadProperty("ListIndex", 0).toInt(), -1);

    combo->SetText("");
    combo->SetLocked(true);
    combo->SetBackColor(0x404040);
    combo->SetBorderStyle(0);
    combo->SetForeColorCombo(0xFFFFFF);
    PropertyBag bag;
    combo->WriteProperties(bag);
    // The keys follow the control's own table and not the order of the setters: Text was set first
    // but comes fifth. An empty text is stored because the default is "Text1".
    EXPECT_EQ(bag.Keys(), (std::vector<std::string>{"BackColor", "BorderStyle", "ListIndex",
                                                    "Locked", "Text", "ForeColorCombo"}));

    auto* loaded = new ComboBoxEx(&window);
    loaded->ReadProperties(bag);
    EXPECT_EQ(loaded->Text(), "");
    EXPECT_TRUE(loaded->Locked());
    EXPECT_EQ(loaded->BackColor(), 0x404040u);
    EXPECT_EQ(loaded->BorderStyle(), 0);
    EXPECT_EQ(loaded->ListIndex(), -1);

    PropertyBag withSelection;
    // The third argument is the default: 4 differs from 0 and "Mail" from an empty string, so both
    // are stored. The bag has no Text, so loading falls back to "Text1", which replaces what
    // SelText put in.
    withSelection.WriteProperty("SelLength", 4, 0);
    withSelection.WriteProperty("SelText", QStringLiteral("Mail"), QString());
    auto* replaced = new ComboBoxEx(&window);
    replaced->ReadProperties(withSelection);
    EXPECT_EQ(replaced->Text(), "Text1") << "Text is read after SelText and sets the text whole";
}

}  // namespace
