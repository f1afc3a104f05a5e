#pragma once
// The validators' one flow, whatever kit the dialog is made with: each kit hands it one
// edit field of a dialog through a FieldAccess and gets the answer the validators give.
//
// A validator reads the field, checks that it holds a number, stores it in `result`,
// and checks lower <= value <= upper when a name or a previous text is given and the
// bounds differ. On failure it shows a message when it has a name (and then gives the
// field the focus with its text selected); with a previous text it puts that text back
// (beeping first when there is no name). An empty field gives 0 and true, without a
// message. `previous` is the caller's record of the field's last accepted text and is
// updated on success. `name` and `previous` may be null.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace molvex::dialogkit {

// Replacements for the built-in message texts; empty means the built-in one. A
// replacement has the same "%s" placeholders in the same order.
extern std::string g_rangeMessageFormat;  // "'%s' must be between %s and %s."
extern std::string g_invalidNumberFormat; // "The '%s' value is not a valid number."

inline constexpr const char* kBuiltInRangeMessage = "'%s' must be between %s and %s.";
inline constexpr const char* kBuiltInInvalidNumber = "The '%s' value is not a valid number.";

// One edit field of a dialog, as the kit reaches it.
class FieldAccess {
public:
    virtual ~FieldAccess() = default;
    // False when the dialog has no edit control of that id.
    virtual bool Exists() = 0;
    virtual std::string Text() = 0;
    // Puts `text` in the field with the caret at its end.
    virtual void Restore(const std::string& text) = 0;
    virtual void FocusAndSelectAll() = 0;
    // The message box over the dialog, captioned with the application's name.
    virtual void ShowMessage(const std::string& text) = 0;
    virtual void Beep() = 0;
};

// "%s" in order take the arguments and "%%" stands for "%"; nothing else in the format
// is read, so a replacement text can never make the formatting read what is not there.
std::string FillFormat(std::string_view format, std::initializer_list<std::string_view> args);

bool ReadNumberField(FieldAccess& field, std::string& text, const char* name);
bool ValidateField(FieldAccess& field, double& result, const char* name, std::string* previous, double lower,
                   double upper);
bool ValidateField(FieldAccess& field, float& result, const char* name, std::string* previous, float lower,
                   float upper);
// Takes whole numbers only: a fraction or an exponent is not a valid number here.
bool ValidateField(FieldAccess& field, std::int32_t& result, const char* name, std::string* previous,
                   std::int32_t lower, std::int32_t upper);

// The two formats as the kit loaded them from its string resources: a missing one is
// left as it was. The result is whether the invalid-number format was there.
bool SetValidationMessageTexts(const std::optional<std::string>& range, const std::optional<std::string>& invalid);

} // namespace molvex::dialogkit
