// The validators on a real dialog: an edit field the person types into, the message
// boxes they would see, the beep, focus and selection.

#include <QDialog>
#include <QLineEdit>
#include <QTest>
#include <array>
#include <cmath>
#include <gtest/gtest.h>

#include "app/dialogkit/control_tags.h"
#include "app/dialogkit/message_box.h"
#include "app/dialogkit/number_fields.h"
#include "app/dialogkit/string_table.h"
#include "modal_watcher.h"
#include "number_cases.h"

namespace molvex::dialogkit {
namespace {

using testing::ModalWatcher;

constexpr int kFieldId = 1001;
constexpr int kOtherId = 1002;
constexpr unsigned kIdsGain = 201;
constexpr unsigned kIdsRange = 202;
constexpr unsigned kIdsInvalid = 203;

// Ids 998 and 999, used by later tests, are left out on purpose: looking one up is how those tests
// make a string load fail.
constexpr std::array<StringResource, 3> kStrings{{
    {kIdsGain, "Gain"},
    {kIdsRange, "%s: from %s to %s, please."},
    {kIdsInvalid, "%s needs a number."},
}};

// Kept at namespace scope so that the captureless lambda installed in SetUp can reach it. It
// outlives each fixture, so SetUp sets it back to zero.
int g_beeps = 0;

// A shown dialog with two edit fields: the validators work on `edit_`, while `other_` holds the
// focus beforehand, so focus found on `edit_` was moved there by the call under test. The string
// table, beep function and message formats are shared by the whole process, so SetUp puts them in
// a known state and TearDown leaves none of the test's values to the next one.
class NumberField : public ::testing::Test {
protected:
    void SetUp() override
    {
        InstallStringTable(kStrings);
        previousBeep_ = SetBeepFunction([] { ++g_beeps; });
        g_beeps = 0;
        // With both formats empty the validators use their built-in wording, which the message
        // tables expect.
        g_rangeMessageFormat.clear();
        g_invalidNumberFormat.clear();
        TagControl(*other_, kOtherId, true);
        TagControl(*edit_, kFieldId, true);
        other_->move(0, 0);
        edit_->move(0, 30);
        dialog_.show();
        dialog_.activateWindow();
        // A widget reports keyboard focus only in an active window, so the focus checks mean
        // nothing before this. The ASSERT keeps the test body from running if activation fails.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog_));
        other_->setFocus();
    }
    void TearDown() override
    {
        SetBeepFunction(previousBeep_);
        InstallStringTable({});
        g_rangeMessageFormat.clear();
        g_invalidNumberFormat.clear();
    }

    void Type(const char* text) { edit_->setText(QString::fromUtf8(text)); }
    std::string FieldText() const { return edit_->text().toStdString(); }
    // The state after a rejection without a previous text: typing replaces the wrong entry. An
    // empty field never passes, since it has no selected text.
    bool FieldSelectedWhole() const
    {
        return dialog_.focusWidget() == edit_ && edit_->hasSelectedText() && edit_->selectedText() == edit_->text();
    }
    // The state after a previous text has been put back: nothing selected, typing continues behind
    // the last character.
    bool CaretAtEnd() const
    {
        return !edit_->hasSelectedText() && edit_->cursorPosition() == static_cast<int>(edit_->text().size());
    }

    // Declared before the two fields because their initializers take its address; as their parent
    // it also deletes them.
    QDialog dialog_;
    QLineEdit* other_ = new QLineEdit(&dialog_);
    QLineEdit* edit_ = new QLineEdit(&dialog_);
    BeepFunction previousBeep_ = nullptr;
};

TEST_F(NumberField, WithANameEachTextGetsItsMessage)
{
    for (const cases::DoubleFieldCase& c : cases::kDoubleFields) {
        SCOPED_TRACE(c.text);
        // A new watcher for each case, so the count of one below covers this case's messages
        // alone.
        ModalWatcher watcher;
        Type(c.text);
        // The rejected case before this one left the focus on the edit field; without the reset
        // the focus check could pass on that leftover.
        other_->setFocus();
        double value = -1;
        EXPECT_EQ(ValidateDoubleField(dialog_, kFieldId, value, "Set point", nullptr, c.lower, c.upper), c.accepted);
        // Without a previous text to restore, the field keeps what was typed, blanks included,
        // whether accepted or not.
        EXPECT_EQ(FieldText(), c.text);
        if (c.message == nullptr) {
            EXPECT_TRUE(watcher.Messages().empty());
            continue;
        }
        ASSERT_EQ(watcher.Messages().size(), 1U);
        const testing::SeenMessage& seen = watcher.Messages()[0];
        EXPECT_EQ(seen.text.toStdString(), c.message);
        EXPECT_EQ(seen.title, "DialogKitTest");
        EXPECT_EQ(seen.parent, &dialog_);
        EXPECT_EQ(seen.buttonCount, 1);
        EXPECT_TRUE(seen.warningIcon);
        EXPECT_TRUE(FieldSelectedWhole());
    }
    EXPECT_EQ(g_beeps, 0);
}

TEST_F(NumberField, TheValueIsStoredOnceTheTextIsANumber)
{
    ModalWatcher watcher;
    const struct {
        const char* text;
        double stored;
    } cases[] = {{"100", 100.0}, {"100.5", 100.5}, {" 7 ", 7.0}, {"", 0.0}, {"12x", -1.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Type(c.text);
        // No text here reads as -1, so finding it afterwards for "12x" proves that nothing was
        // stored.
        double value = -1;
        ValidateDoubleField(dialog_, kFieldId, value, "Set point", nullptr, 0.0, 100.0);
        EXPECT_EQ(value, c.stored) << "a rejected number is stored, a non-number leaves the result";
    }
    Type("inf");
    double value = 0;
    EXPECT_FALSE(ValidateDoubleField(dialog_, kFieldId, value, "Set point", nullptr, 0.0, 100.0));
    EXPECT_TRUE(std::isinf(value));
}

// The range counts only when a name or a previous text is given. With neither, 500 passes the
// range 0 to 100, while "abc" still fails, silently.
TEST_F(NumberField, WithoutNameOrPreviousTextNoRangeAndNoMessage)
{
    ModalWatcher watcher;
    Type("500");
    double value = 0;
    EXPECT_TRUE(ValidateDoubleField(dialog_, kFieldId, value, nullptr, nullptr, 0.0, 100.0));
    EXPECT_DOUBLE_EQ(value, 500.0);
    Type("abc");
    value = 9;
    EXPECT_FALSE(ValidateDoubleField(dialog_, kFieldId, value, nullptr, nullptr, 0.0, 100.0));
    EXPECT_DOUBLE_EQ(value, 9.0) << "a non-number leaves the result alone";
    EXPECT_EQ(FieldText(), "abc");
    EXPECT_TRUE(watcher.Messages().empty());
    EXPECT_EQ(g_beeps, 0);
}

TEST_F(NumberField, WithoutNameAPreviousTextComesBackWithABeep)
{
    ModalWatcher watcher;
    std::string previous = "12";
    // One text fails by range and one by not being a number; both are undone the same way, with
    // one beep each.
    for (const char* text : {"250", "abc"}) {
        SCOPED_TRACE(text);
        Type(text);
        edit_->selectAll();
        double value = 0;
        EXPECT_FALSE(ValidateDoubleField(dialog_, kFieldId, value, nullptr, &previous, 0.0, 100.0));
        EXPECT_EQ(FieldText(), "12");
        EXPECT_TRUE(CaretAtEnd());
        EXPECT_EQ(previous, "12");
    }
    EXPECT_EQ(g_beeps, 2);
    EXPECT_TRUE(watcher.Messages().empty());
}

// Given both, the name decides how the person is told (message, no beep) and the previous text
// decides what the field shows: "12" returns with the caret at its end instead of "12x" selected.
TEST_F(NumberField, WithNameAndPreviousTextANonNumberShowsTheMessageAndNoBeep)
{
    ModalWatcher watcher;
    std::string previous = "12";
    Type("12x");
    double value = 5;
    EXPECT_FALSE(ValidateDoubleField(dialog_, kFieldId, value, "Set point", &previous, 0.0, 100.0));
    ASSERT_EQ(watcher.Messages().size(), 1U);
    EXPECT_EQ(watcher.Messages()[0].text, "The 'Set point' value is not a valid number.");
    EXPECT_EQ(FieldText(), "12");
    EXPECT_TRUE(CaretAtEnd());
    EXPECT_EQ(g_beeps, 0);
    EXPECT_DOUBLE_EQ(value, 5.0);
}

TEST_F(NumberField, AnAcceptedValueBecomesThePreviousText)
{
    std::string previous = "12";
    Type(" 42.5");
    float value = 0;
    EXPECT_TRUE(ValidateFloatField(dialog_, kFieldId, value, nullptr, &previous, 0.0F, 100.0F));
    EXPECT_FLOAT_EQ(value, 42.5F);
    // The text is kept as typed, leading blank included, not rewritten from the number.
    EXPECT_EQ(previous, " 42.5");
}

// Empty counts as 0 and skips the range: 0 is accepted although the lower bound is 1. The previous
// text stays "12", so a later rejection can still bring back a real entry.
TEST_F(NumberField, AnEmptyFieldIsZeroWithoutAMessage)
{
    ModalWatcher watcher;
    std::string previous = "12";
    Type("");
    double value = 7;
    EXPECT_TRUE(ValidateDoubleField(dialog_, kFieldId, value, "Set point", &previous, 1.0, 100.0));
    EXPECT_DOUBLE_EQ(value, 0.0);
    EXPECT_EQ(previous, "12");
    EXPECT_EQ(FieldText(), "");
    EXPECT_TRUE(watcher.Messages().empty());

    std::string text = "stale";
    // The lower-level read does return false for an empty field, but clears the caller's text and
    // shows nothing.
    EXPECT_FALSE(ReadNumberField(dialog_, kFieldId, text, "Set point"));
    EXPECT_EQ(text, "");
    EXPECT_TRUE(watcher.Messages().empty());
}

TEST_F(NumberField, IntegerFieldWritesIntegerBoundsAndRefusesFractions)
{
    ModalWatcher watcher;
    std::int32_t value = 0;
    Type("11");
    EXPECT_FALSE(ValidateIntField(dialog_, kFieldId, value, "Channel", nullptr, 1, 10));
    EXPECT_EQ(value, 11);
    Type("2.5");
    // Reset from the stored 11, to show that "2.5" is refused as a non-number and neither
    // truncated to 2 nor stored.
    value = 4;
    EXPECT_FALSE(ValidateIntField(dialog_, kFieldId, value, "Channel", nullptr, 1, 10));
    EXPECT_EQ(value, 4);
    Type("-3");
    EXPECT_TRUE(ValidateIntField(dialog_, kFieldId, value, "Channel", nullptr, -5, 10));
    EXPECT_EQ(value, -3);
    ASSERT_EQ(watcher.Messages().size(), 2U);
    EXPECT_EQ(watcher.Messages()[0].text, "'Channel' must be between 1 and 10.");
    EXPECT_EQ(watcher.Messages()[1].text, "The 'Channel' value is not a valid number.");
}

// As a double, 0.1 lies just below 0.1F (about 0.1000000015), so comparing the parsed double with
// the float bound would refuse the bound itself.
TEST_F(NumberField, FloatFieldComparesAsFloats)
{
    ModalWatcher watcher;
    float value = 0;
    Type("0.1");
    EXPECT_TRUE(ValidateFloatField(dialog_, kFieldId, value, "Gain", nullptr, 0.1F, 1.0F));
    EXPECT_EQ(value, 0.1F);
    EXPECT_TRUE(watcher.Messages().empty());
}

TEST_F(NumberField, ResourceVariantsTakeTheNameFromTheStringTable)
{
    ModalWatcher watcher;
    double value = 0;
    // Typed once for all three calls: without a previous text a rejection leaves "250" in the
    // field.
    Type("250");
    EXPECT_FALSE(ValidateDoubleFieldRes(dialog_, kFieldId, kIdsGain, value, nullptr, 0.0, 100.0));
    std::int32_t whole = 0;
    EXPECT_FALSE(ValidateIntFieldRes(dialog_, kFieldId, kIdsGain, whole, nullptr, 0, 100));
    float single = 0;
    EXPECT_FALSE(ValidateFloatFieldRes(dialog_, kFieldId, kIdsGain, single, nullptr, 0.0F, 100.0F));
    ASSERT_EQ(watcher.Messages().size(), 3U);
    for (const auto& seen : watcher.Messages()) {
        EXPECT_EQ(seen.text, "'Gain' must be between 0 and 100.");
    }
}

// The name is looked up before the field is acted on. Otherwise 250 would be stored despite being
// out of range, and "12" would replace the typed text.
TEST_F(NumberField, AMissingNameResourceTouchesNothing)
{
    ModalWatcher watcher;
    std::string previous = "12";
    Type("250");
    double value = 3;
    EXPECT_FALSE(ValidateDoubleFieldRes(dialog_, kFieldId, 999, value, &previous, 0.0, 100.0));
    EXPECT_DOUBLE_EQ(value, 3.0);
    EXPECT_EQ(FieldText(), "250");
    EXPECT_EQ(previous, "12");
    EXPECT_TRUE(watcher.Messages().empty());
    EXPECT_EQ(g_beeps, 0);
}

TEST_F(NumberField, ReplacementMessagesFromTheStringTable)
{
    // Each format loads on its own, and in both calls the result follows the second id: false for
    // 202 with 999, true for 998 with 203. True therefore does not tell that the range format was
    // loaded.
    EXPECT_FALSE(SetValidationMessages(kIdsRange, 999));
    EXPECT_EQ(g_rangeMessageFormat, "%s: from %s to %s, please.");
    EXPECT_TRUE(g_invalidNumberFormat.empty());
    EXPECT_TRUE(SetValidationMessages(998, kIdsInvalid));
    EXPECT_EQ(g_rangeMessageFormat, "%s: from %s to %s, please.") << "a failed load keeps the format";

    ModalWatcher watcher;
    double value = 0;
    Type("250");
    EXPECT_FALSE(ValidateDoubleField(dialog_, kFieldId, value, "Gain", nullptr, 0.0, 1.5));
    Type("x");
    EXPECT_FALSE(ValidateDoubleField(dialog_, kFieldId, value, "Gain", nullptr, 0.0, 1.5));
    ASSERT_EQ(watcher.Messages().size(), 2U);
    EXPECT_EQ(watcher.Messages()[0].text, "Gain: from 0 to 1.5, please.");
    EXPECT_EQ(watcher.Messages()[1].text, "Gain needs a number.");
}

TEST_F(NumberField, AReplacementFormatIsNeverReadAsAPrintFormat)
{
    // Only "%s" and "%%" are replaced. The first "%s" takes the name, the second has no argument
    // left and becomes empty, hence the two blanks in the result; "%d" and "%n" stay as plain
    // text. A real print call would fetch arguments that were not passed.
    g_invalidNumberFormat = "%s %d %n %s %% done";
    ModalWatcher watcher;
    Type("x");
    double value = 0;
    EXPECT_FALSE(ValidateDoubleField(dialog_, kFieldId, value, "Gain", nullptr, 0.0, 1.0));
    ASSERT_EQ(watcher.Messages().size(), 1U);
    EXPECT_EQ(watcher.Messages()[0].text, "Gain %d %n  % done");
}

TEST_F(NumberField, FocusAndSelectAll)
{
    Type("123.5");
    other_->setFocus();
    FocusAndSelectAll(dialog_, kFieldId);
    EXPECT_TRUE(FieldSelectedWhole());
    // Stricter than the dialog's own focus widget, which is remembered even while the window is
    // inactive.
    EXPECT_TRUE(edit_->hasFocus());
}

// No control carries the id 4242, so the call fails before anything is stored.
TEST_F(NumberField, AnUnknownControlIsNotAField)
{
    double value = 3;
    std::string previous = "1";
    EXPECT_FALSE(ValidateDoubleField(dialog_, 4242, value, "Gain", &previous, 0.0, 1.0));
    EXPECT_DOUBLE_EQ(value, 3.0);
}

} // namespace
} // namespace molvex::dialogkit
