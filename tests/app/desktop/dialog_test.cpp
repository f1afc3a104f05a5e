// The main dialog and the About box: layout against their templates, the keyboard,
// the About command and the operator's message boxes.

#include <QComboBox>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTest>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "app/desktop/about_dlg.h"
#include "app/resources/port_list.h"
#include "app/procedure/factory_procedure.h"
#include "desktop_test_support.h"
#include "tests/support/sim_fixture.h"

namespace molvex::desktop::testing {
namespace {

using namespace molvex::dialogkit;
using molvex::testing::PortsDirectory;

// Converts dialog units to pixels, rounding to the nearest with halves going up: 7 units at base 6
// and divisor 4 give (42 + 2) / 4 = 11 for an exact 10.5. The values are expected to be
// non-negative.
int Round(int dialogUnits, int base, int divisor)
{
    return (dialogUnits * base + divisor / 2) / divisor;
}

// Every control sits where its template puts it, measured through the base units of
// the font the dialog actually shows, and its text fits in it.
void ExpectLaidOutAsTemplate(const QWidget& dialog, const DialogTemplate& dialogTemplate,
                             const std::vector<QWidget*>& controls)
{
    const QFontMetrics metrics = dialog.fontMetrics();
    const int alphabet =
        metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    const int baseX = (alphabet / 26 + 1) / 2;
    const int baseY = metrics.height();
    EXPECT_EQ(dialog.font().pointSize(), 8);

    const QSize size(Round(dialogTemplate.cx, baseX, 4), Round(dialogTemplate.cy, baseY, 8));
    EXPECT_EQ(dialog.minimumSize(), size);
    EXPECT_EQ(dialog.maximumSize(), size) << "the dialog can be resized";
    EXPECT_EQ(dialog.windowTitle().toStdString(), dialogTemplate.caption);
    EXPECT_EQ(dialog.windowFlags().testFlag(Qt::WindowMinimizeButtonHint), dialogTemplate.minimizeBox);
    EXPECT_FALSE(dialog.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));

    ASSERT_EQ(controls.size(), dialogTemplate.controls.size());
    for (std::size_t i = 0; i < controls.size(); ++i) {
        const ControlTemplate& t = dialogTemplate.controls[i];
        const QWidget& widget = *controls[i];
        SCOPED_TRACE("control " + std::to_string(i + 1) + ", id " + std::to_string(t.id));
        EXPECT_EQ(widget.parentWidget(), &dialog);
        EXPECT_EQ(widget.property("controlId").toInt(), t.id);
        QRect expected(Round(t.x, baseX, 4), Round(t.y, baseY, 8), Round(t.cx, baseX, 4), Round(t.cy, baseY, 8));
        if (t.kind == ControlKind::ComboBox) {
            expected.setHeight(widget.sizeHint().height()); // closed; the rest is the drop-down
            EXPECT_LT(expected.height(), Round(t.cy, baseY, 8));
            // Wider only when its entries would not show whole.
            EXPECT_GE(widget.width(), expected.width());
            expected.setWidth(widget.width());
        } else if (t.kind == ControlKind::StaticIcon) {
            expected.setSize({32, 32});
        }
        EXPECT_EQ(widget.geometry(), expected);

        const QString text = t.text != nullptr ? QString::fromUtf8(t.text) : QString();
        if (const auto* label = qobject_cast<const QLabel*>(&widget); label != nullptr && t.text != nullptr) {
            EXPECT_EQ(label->text(), text);
            const QRect needed = metrics.boundingRect(widget.rect(), Qt::TextWordWrap, text);
            EXPECT_LE(needed.height(), widget.height()) << "text cut off: " << t.text;
            EXPECT_LE(needed.width(), widget.width()) << "text cut off: " << t.text;
        } else if (const auto* button = qobject_cast<const QPushButton*>(&widget)) {
            EXPECT_EQ(button->text(), text);
            EXPECT_EQ(button->isDefault(), (t.style & kDefPushButton) != 0);
            QStyleOptionButton option;
            option.initFrom(button);
            const QRect contents = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
            EXPECT_LE(metrics.horizontalAdvance(text), contents.width()) << "text cut off: " << t.text;
            EXPECT_LE(metrics.height(), contents.height()) << "text cut off: " << t.text;
        } else if (const auto* edit = qobject_cast<const QLineEdit*>(&widget)) {
            EXPECT_LE(edit->minimumSizeHint().height(), edit->height()) << "text cut off in the edit box";
        }
        EXPECT_EQ((widget.focusPolicy() & Qt::TabFocus) != 0, (t.style & kTabStop) != 0);
    }
}

// Control ids in the order Tab visits them, starting from `first`.
std::vector<int> TabOrder(QWidget& first)
{
    std::vector<int> ids;
    QWidget* widget = &first;
    // The focus chain is a ring, so the walk ends when it is back at the first widget. Widgets
    // that Tab skips or that carry no control id, such as inner parts of a control, are passed
    // over.
    do {
        if ((widget->focusPolicy() & Qt::TabFocus) != 0 && widget->property("controlId").isValid()) {
            ids.push_back(widget->property("controlId").toInt());
        }
        widget = widget->nextInFocusChain();
    } while (widget != &first);
    return ids;
}

TEST(DialogLayout, MainDialogFollowsTemplate102)
{
    // The ports directory is made before the dialog because the port list is first filled during
    // construction; being declared first, it also outlives the dialog.
    PortsDirectory ports;
    TestDialog dialog;
    ExpectLaidOutAsTemplate(dialog, MainDialogTemplate(), dialog.TemplateControls());
    EXPECT_EQ(TabOrder(dialog.PortList()), (std::vector<int>{kIdcPortList, kIdCancel, kIdcInit, kIdcSerialNumber}));
    EXPECT_FALSE(dialog.PortList().isEditable());
    EXPECT_FALSE(dialog.windowIcon().isNull());
}

// The closed list shows each of its entries whole.
TEST(DialogLayout, PortListShowsItsEntriesWhole)
{
    PortsDirectory ports;
    // The port has to be there before the dialog is built to be in the first fill. Its three-digit
    // number makes for a wide entry.
    AddPort(ports.Path(), 255);
    TestDialog dialog;
    QComboBox& list = dialog.PortList();
    QStyleOptionComboBox option;
    option.initFrom(&list);
    // Only the edit field of the closed list shows text, so entries are measured against it rather
    // than against the whole widget, which also holds the arrow.
    const QRect field = list.style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, &list);
    for (int i = 0; i < list.count(); ++i) {
        EXPECT_LE(list.fontMetrics().horizontalAdvance(list.itemText(i)), field.width())
            << "cut off: " << list.itemText(i).toStdString();
    }
    EXPECT_EQ(list.itemText(0), kSelectPortText);
}

TEST(DialogLayout, AboutBoxFollowsTemplate100)
{
    CAboutDlg about;
    ExpectLaidOutAsTemplate(about, AboutDialogTemplate(), about.TemplateControls());
    const auto* icon = qobject_cast<const QLabel*>(about.TemplateControls().front());
    ASSERT_NE(icon, nullptr);
    EXPECT_FALSE(icon->pixmap().isNull());
}

TEST(DialogLayout, PortListHasFocusWhenTheDialogOpens)
{
    PortsDirectory ports;
    TestDialog dialog;
    dialog.show();
    // The check waits for the window to become active, since keyboard focus takes effect only
    // then.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    EXPECT_EQ(dialog.focusWidget(), &dialog.PortList());
}

struct KeyCase {
    const char* name;
    int focus; // control id
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    int finished; // dialog result, or -1 when the dialog stays open
    std::vector<std::string> messages;
};

// Enter ends the dialog as OK from the edit box and the port list, but a focused button takes the
// key for itself. The Init case has no port chosen, so it brings up the message asking for one and
// leaves the dialog open.
const KeyCase kKeyCases[] = {
    {"EnterInSerialNumberIsOk", kIdcSerialNumber, Qt::Key_Return, Qt::NoModifier, QDialog::Accepted, {}},
    {"KeypadEnterInSerialNumberIsOk", kIdcSerialNumber, Qt::Key_Enter, Qt::KeypadModifier, QDialog::Accepted, {}},
    {"EnterOnPortListIsOk", kIdcPortList, Qt::Key_Return, Qt::NoModifier, QDialog::Accepted, {}},
    {"EnterOnCloseIsCancel", kIdCancel, Qt::Key_Return, Qt::NoModifier, QDialog::Rejected, {}},
    {"SpaceOnCloseIsCancel", kIdCancel, Qt::Key_Space, Qt::NoModifier, QDialog::Rejected, {}},
    {"EscapeIsCancel", kIdcSerialNumber, Qt::Key_Escape, Qt::NoModifier, QDialog::Rejected, {}},
    {"EnterOnInitRunsInit", kIdcInit, Qt::Key_Return, Qt::NoModifier, -1, {kMsgSelectPort}},
};

// GoogleTest finds this by argument-dependent lookup and uses it to print the case name in
// reports, instead of the raw bytes of the struct.
void PrintTo(const KeyCase& c, std::ostream* os)
{
    *os << c.name;
}

class DialogKeys : public ::testing::TestWithParam<KeyCase> {
protected:
    PortsDirectory ports_;
};

TEST_P(DialogKeys, EndTheDialogOrPushTheFocusedButton)
{
    const KeyCase& c = GetParam();
    TestDialog dialog;
    QSignalSpy finished(&dialog, &QDialog::finished);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    QWidget* target = nullptr;
    for (QWidget* control : dialog.TemplateControls()) {
        if (control->property("controlId").toInt() == c.focus) {
            target = control;
        }
    }
    // Stops here when no control carries the id, before the null pointer is used.
    ASSERT_NE(target, nullptr);
    target->setFocus();
    QTest::keyClick(target, c.key, c.modifiers);
    // Enter on Init may start a run that goes on after the key press has returned, so the result
    // and the messages are read only once no run is active. For the other keys this normally holds
    // at once.
    ASSERT_TRUE(WaitFor([&] { return !dialog.RunActive(); }));

    if (c.finished < 0) {
        EXPECT_EQ(finished.count(), 0);
        EXPECT_TRUE(dialog.isVisible());
    } else {
        ASSERT_EQ(finished.count(), 1);
        EXPECT_EQ(finished.at(0).at(0).toInt(), c.finished);
    }
    // Compared for every case, so the keys that end the dialog must also do so without a message.
    EXPECT_EQ(dialog.messages, c.messages);
}

// The case names become part of the test names, so they must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Cases, DialogKeys, ::testing::ValuesIn(kKeyCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(DialogButtons, CloseEndsTheDialogAsCancel)
{
    PortsDirectory ports;
    TestDialog dialog;
    QSignalSpy finished(&dialog, &QDialog::finished);
    dialog.show();
    for (QWidget* control : dialog.TemplateControls()) {
        if (control->property("controlId").toInt() == kIdCancel) {
            QTest::mouseClick(control, Qt::LeftButton);
        }
    }
    // Exactly one finished signal also shows that the button was found and clicked, as the loop
    // above does not check that by itself.
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.at(0).at(0).toInt(), QDialog::Rejected);
}

class AboutCommand : public ::testing::TestWithParam<unsigned> {
protected:
    PortsDirectory ports_;
};

TEST_P(AboutCommand, OpensTheAboutBoxWhateverTheLowFourBits)
{
    TestDialog dialog;
    // The closer has to exist before the command is sent: the About box is modal, and the call
    // returns only after the closer has rejected it.
    ModalCloser closer;
    EXPECT_TRUE(dialog.OnSysCommand(GetParam()));
    EXPECT_EQ(closer.Closed(), 1);
    EXPECT_EQ(closer.ClassName(), "molvex::desktop::CAboutDlg");
    EXPECT_EQ(closer.Title(), "About MolvexSettingsUpdate");
}

// The end of the range is exclusive, so the ids run from 0x10 to 0x1F: sixteen tests, named
// LowBits0 to LowBits15.
INSTANTIATE_TEST_SUITE_P(Ids, AboutCommand, ::testing::Range(0x10U, 0x20U),
                         [](const ::testing::TestParamInfo<unsigned>& c) {
                             return "LowBits" + std::to_string(c.param & 0xFU);
                         });

TEST(AboutCommandOthers, LeaveTheAboutBoxClosed)
{
    PortsDirectory ports;
    TestDialog dialog;
    ModalCloser closer;
    // 0x0F and 0x20 lie just outside the accepted range. 0x110 ends in the same byte as the
    // accepted 0x10, so it shows that the higher bits count too.
    for (const unsigned id : {0x00U, 0x0FU, 0x20U, 0x30U, 0x110U, 0xF060U}) {
        EXPECT_FALSE(dialog.OnSysCommand(id)) << id;
    }
    EXPECT_EQ(closer.Closed(), 0);
}

TEST(AboutItem, RightClickMenuAndF1OpenTheAboutBox)
{
    PortsDirectory ports;
    TestDialog dialog;
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    ASSERT_NE(dialog.AboutAction(), nullptr);
    EXPECT_EQ(dialog.AboutAction()->text(), "&About MolvexSettingsUpdate...");

    ModalCloser closer;
    // Blocks until the closer has ended the box, so the count can be read right after it.
    dialog.AboutAction()->trigger();
    EXPECT_EQ(closer.Closed(), 1);
    // The key goes to the edit box, not to the dialog, to show that F1 works while a control has
    // the focus. The closer's count adds up over both openings, hence 2.
    QTest::keyClick(&dialog.SerialNumberEdit(), Qt::Key_F1);
    EXPECT_EQ(closer.Closed(), 2);
    EXPECT_EQ(closer.ClassName(), "molvex::desktop::CAboutDlg");
}

TEST(AboutItem, EmptyTextGivesNoItem)
{
    PortsDirectory ports;
    TestDialog::Options options;
    options.aboutItemText.clear();
    TestDialog dialog(options);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    EXPECT_EQ(dialog.AboutAction(), nullptr);

    // Should a box or menu open after all, the closer ends it and counts it, so the test fails
    // instead of hanging.
    ModalCloser closer;
    QTest::keyClick(&dialog.SerialNumberEdit(), Qt::Key_F1);
    QContextMenuEvent rightClick(QContextMenuEvent::Mouse, QPoint(10, 10), dialog.mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(&dialog, &rightClick);
    // A pop-up menu need not block the sender, so the closer, which polls every 5 ms, is given a
    // few turns to notice one.
    QTest::qWait(20);
    EXPECT_EQ(closer.Closed(), 0);
    EXPECT_EQ(closer.PopupsClosed(), 0) << "an empty menu popped up";
}

TEST(AboutBox, OkEnterAndEscapeCloseIt)
{
    for (const auto& [key, result] :
         {std::pair{Qt::Key_Return, QDialog::Accepted}, std::pair{Qt::Key_Escape, QDialog::Rejected}}) {
        CAboutDlg about;
        QSignalSpy finished(&about, &QDialog::finished);
        about.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&about));
        QTest::keyClick(&about, key);
        ASSERT_EQ(finished.count(), 1) << key;
        EXPECT_EQ(finished.at(0).at(0).toInt(), result) << key;
    }
    CAboutDlg about;
    QSignalSpy finished(&about, &QDialog::finished);
    about.show();
    QTest::mouseClick(about.TemplateControls().back(), Qt::LeftButton);
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.at(0).at(0).toInt(), QDialog::Accepted);
}

TEST(OperatorMessage, IsAWarningBoxWithOneOkCaptionedWithTheToolsName)
{
    PortsDirectory ports;
    TestDialog::Options options;
    // Switches from recording to the base class's real message box, which the closer then inspects
    // and ends.
    options.recordMessages = false;
    TestDialog dialog(options);

    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString text;
    int buttons = 0;
    // The properties are copied out while the box is open, because it may be gone once ShowMessage
    // returns. The cast to a reference throws if the window is some other kind of dialog.
    ModalCloser closer([&](QWidget& window) {
        auto& box = dynamic_cast<QMessageBox&>(window);
        icon = box.icon();
        text = box.text();
        buttons = static_cast<int>(box.buttons().size());
        EXPECT_NE(box.button(QMessageBox::Ok), nullptr);
    });
    dialog.ShowMessage(kMsgSelectPort);
    // Without a closed box the captured values would still be the initial ones, so the test stops
    // here rather than compare them.
    ASSERT_EQ(closer.Closed(), 1);
    EXPECT_EQ(icon, QMessageBox::Warning);
    EXPECT_EQ(text, kMsgSelectPort);
    EXPECT_EQ(buttons, 1);
    // The caption is the executable's file name.
    EXPECT_EQ(closer.Title(), "molvex_desktop_tests");
}

} // namespace
} // namespace molvex::desktop::testing
