#pragma once
// Reading numbers from a dialog's edit fields, with range checks and the two messages
// that tell the person what is wrong.
//
// A validator reads the field, checks that it holds a number, stores it in `result`,
// and checks lower <= value <= upper when a name or a previous text is given and the
// bounds differ. On failure it shows a message when it has a name (and then gives the
// field the focus with its text selected); with a previous text it puts that text back
// (beeping first when there is no name). An empty field gives 0 and true, without a
// message. `previous` is the caller's record of the field's last accepted text and is
// updated on success. `name` and `previous` may be null.

#include <cstdint>
#include <string>

class QWidget;

namespace molvex::dialogkit {

// Replacements for the built-in message texts; empty means the built-in one. A
// replacement has the same "%s" placeholders in the same order.
extern std::string g_rangeMessageFormat;     // "'%s' must be between %s and %s."
extern std::string g_invalidNumberFormat;    // "The '%s' value is not a valid number."

inline constexpr const char* kBuiltInRangeMessage = "'%s' must be between %s and %s.";
inline constexpr const char* kBuiltInInvalidNumber = "The '%s' value is not a valid number.";

// Puts the field's text into `text`; true when it is a number. A non-empty non-number
// with a name shows the invalid-number message and selects the field. False too when
// the dialog has no edit control `id`.
bool ReadNumberField(QWidget& dialog, int id, std::string& text, const char* name);

bool ValidateDoubleField(QWidget& dialog, int id, double& result, const char* name, std::string* previous,
                         double lower, double upper);
bool ValidateFloatField(QWidget& dialog, int id, float& result, const char* name, std::string* previous,
                        float lower, float upper);
// Takes whole numbers only: a fraction or an exponent is not a valid number here.
bool ValidateIntField(QWidget& dialog, int id, std::int32_t& result, const char* name, std::string* previous,
                      std::int32_t lower, std::int32_t upper);

// The same with the name taken from the string table; false, and nothing read, shown
// or stored, when the table has no `nameId`.
bool ValidateDoubleFieldRes(QWidget& dialog, int id, unsigned nameId, double& result, std::string* previous,
                            double lower, double upper);
bool ValidateFloatFieldRes(QWidget& dialog, int id, unsigned nameId, float& result, std::string* previous,
                           float lower, float upper);
bool ValidateIntFieldRes(QWidget& dialog, int id, unsigned nameId, std::int32_t& result, std::string* previous,
                         std::int32_t lower, std::int32_t upper);

// Loads the two formats from the string table; a missing one is left as it was. The
// result is whether the invalid-number format was loaded.
bool SetValidationMessages(unsigned rangeId, unsigned invalidId);

// Gives the field the focus and selects all its text.
void FocusAndSelectAll(QWidget& dialog, int id);

} // namespace molvex::dialogkit
