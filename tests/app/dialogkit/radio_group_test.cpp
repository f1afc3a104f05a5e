#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QIcon>
#include <array>
#include <gtest/gtest.h>

#include "app/dialogkit/control_tags.h"
#include "app/dialogkit/radio_group.h"
#include "app/dialogkit/template_layout.h"

namespace molvex::dialogkit {
namespace {

// In template order: a label, a group of three radio buttons with a label among them,
// a second group of two, and a push button that starts a group of its own.
class RadioGroups : public ::testing::Test {
protected:
    RadioGroups()
    {
        Add(new QLabel(&dialog_), 10, true);
        first_[0] = Radio(20, true);
        // This label lies inside the first group but takes no index: ids 20, 22 and 23 are
        // selections 0, 1 and 2.
        Add(new QLabel(&dialog_), 21, false);
        first_[1] = Radio(22, false);
        first_[2] = Radio(23, false);
        second_[0] = Radio(30, true);
        second_[1] = Radio(31, false);
        // Starts a new group, which ends the second one after id 31.
        Add(new QPushButton(&dialog_), 40, true);
    }

    QRadioButton* Radio(int id, bool startsGroup)
    {
        auto* button = new QRadioButton(&dialog_);
        // Qt makes radio buttons with the same parent exclusive by default. All five share the
        // dialog, so checking one group would clear the other, and no test could have two buttons
        // checked at once.
        button->setAutoExclusive(false);
        Add(button, id, startsGroup);
        return button;
    }
    static void Add(QWidget* control, int id, bool startsGroup) { TagControl(*control, id, startsGroup); }

    // Parent and owner of every control; the pointers below only refer to its children, in index
    // order.
    QDialog dialog_;
    QRadioButton* first_[3] = {};
    QRadioButton* second_[2] = {};
};

TEST_F(RadioGroups, NoneCheckedReadsMinusOne)
{
    EXPECT_EQ(RadioGroupSelection(dialog_, 20, kReadRadioGroup), -1);
    EXPECT_EQ(RadioGroupSelection(dialog_, 30, kReadRadioGroup), -1);
}

TEST_F(RadioGroups, SetThenReadStaysInsideTheGroup)
{
    // A call that sets the selection returns -1 even when it succeeds; the new index has to be
    // read back with kReadRadioGroup.
    EXPECT_EQ(RadioGroupSelection(dialog_, 20, 2), -1);
    EXPECT_TRUE(first_[2]->isChecked());
    EXPECT_FALSE(first_[0]->isChecked() || first_[1]->isChecked());
    EXPECT_EQ(RadioGroupSelection(dialog_, 20, kReadRadioGroup), 2);

    RadioGroupSelection(dialog_, 30, 0);
    EXPECT_TRUE(second_[0]->isChecked());
    EXPECT_EQ(RadioGroupSelection(dialog_, 20, kReadRadioGroup), 2) << "the second group is another group";
    EXPECT_EQ(RadioGroupSelection(dialog_, 30, kReadRadioGroup), 0);
}

TEST_F(RadioGroups, AnOutOfRangeValueUnchecksTheWholeGroup)
{
    RadioGroupSelection(dialog_, 20, 1);
    RadioGroupSelection(dialog_, 30, 1);
    // The group has indexes 0 to 2, so 5 matches no button and all three are cleared. The result
    // is -1 although index 1 was selected before, so it is not the previous selection either.
    EXPECT_EQ(RadioGroupSelection(dialog_, 20, 5), -1);
    for (QRadioButton* button : first_) {
        EXPECT_FALSE(button->isChecked());
    }
    EXPECT_TRUE(second_[1]->isChecked());
    EXPECT_EQ(RadioGroupSelection(dialog_, 20, kReadRadioGroup), -1);
}

TEST_F(RadioGroups, ReadingGivesTheLastCheckedButton)
{
    first_[0]->setChecked(true);
    first_[2]->setChecked(true);
    // Indexes 0 and 2 are both checked, and the later one wins.
    EXPECT_EQ(RadioGroupSelection(dialog_, 20, kReadRadioGroup), 2);
}

TEST_F(RadioGroups, StartingInsideAGroupCountsFromThere)
{
    first_[2]->setChecked(true);
    // The index is relative to the id passed in: from 22 on, 22 is 0 and 23 is 1, while the same
    // button reads as 2 from id 20.
    EXPECT_EQ(RadioGroupSelection(dialog_, 22, kReadRadioGroup), 1);
}

TEST_F(RadioGroups, AnUnknownFirstControlIsAnEmptyGroup)
{
    first_[0]->setChecked(true);
    EXPECT_EQ(RadioGroupSelection(dialog_, 99, kReadRadioGroup), -1);
    EXPECT_EQ(RadioGroupSelection(dialog_, 99, 0), -1);
    // The set call with the unknown id must not have touched a real group.
    EXPECT_TRUE(first_[0]->isChecked());
}

// The same groups made from a template: ids, order and group starts come from the table,
// and a click checks a button within its own group only.
constexpr std::array<ControlTemplate, 7> kControls{{
    {ControlKind::StaticText, 10, "Mode", 4, 4, 60, 8, kGroup},
    {ControlKind::RadioButton, 20, "T", 4, 14, 60, 10, kGroup | kTabStop},
    {ControlKind::RadioButton, 22, "R", 4, 26, 60, 10, kNoStyle},
    {ControlKind::RadioButton, 23, "ITE", 4, 38, 60, 10, kNoStyle},
    {ControlKind::RadioButton, 30, "Fast", 70, 14, 60, 10, kGroup | kTabStop},
    {ControlKind::RadioButton, 31, "Slow", 70, 26, 60, 10, kNoStyle},
    {ControlKind::PushButton, 1, "OK", 70, 40, 50, 14, kGroup | kTabStop},
}};
constexpr DialogTemplate kDialog{500, "Radio groups", 140, 60, 8, false, kControls};

TEST(RadioGroupsFromATemplate, ClicksStayInsideTheirGroup)
{
    QDialog dialog;
    const std::vector<QWidget*> controls = ApplyTemplate(dialog, kDialog, QIcon());
    ASSERT_EQ(controls.size(), kControls.size());
    ASSERT_EQ(DialogControls(dialog), controls);
    auto radio = [&](std::size_t i) { return qobject_cast<QRadioButton*>(controls[i]); };

    radio(2)->click();
    radio(5)->click();
    EXPECT_EQ(RadioGroupSelection(dialog, 20, kReadRadioGroup), 1);
    EXPECT_EQ(RadioGroupSelection(dialog, 30, kReadRadioGroup), 1);
    radio(3)->click();
    radio(3)->click(); // a second click leaves it checked
    EXPECT_FALSE(radio(2)->isChecked());
    EXPECT_TRUE(radio(3)->isChecked());
    EXPECT_TRUE(radio(5)->isChecked());
    EXPECT_EQ(RadioGroupSelection(dialog, 20, kReadRadioGroup), 2);

    RadioGroupSelection(dialog, 30, 0);
    EXPECT_TRUE(radio(4)->isChecked());
    EXPECT_FALSE(radio(5)->isChecked());
    EXPECT_TRUE(radio(3)->isChecked());
}

} // namespace
} // namespace molvex::dialogkit
