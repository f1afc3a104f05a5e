/*
 * Reads numbers from a dialog's line edits and deals with bad input by a message, a beep or the
 * return of an earlier text. The double, float and integer validators share ValidateField, which
 * gets the text from ReadField, converts it and checks the range. The Res variants first load the
 * field's name from the string table. Message formats are global to the program, set by
 * SetValidationMessages, with built-in texts used while they are empty.
 */
#include "app/dialogkit/number_fields.h"

#include <QLineEdit>
#include <initializer_list>
#include <string_view>

#include "app/dialogkit/control_tags.h"
#include "app/dialogkit/message_box.h"
#include "app/dialogkit/number_text.h"
#include "app/dialogkit/string_table.h"

namespace molvex::dialogkit {

std::string g_rangeMessageFormat;
std::string g_invalidNumberFormat;

namespace {

enum class NumberKind { Real, Integer };
enum class FieldRead { Number, NotNumber, NoField };

QLineEdit* FindEdit(const QWidget& dialog, int id)
{
    QWidget* control = FindControl(dialog, id);
    // A control with the right id that is not a line edit counts as missing.
    return control != nullptr ? qobject_cast<QLineEdit*>(control) : nullptr;
}

// The format's "%s" in order take the arguments and "%%" stands for "%"; nothing else in
// it is read, so a replacement text can never make the formatting read what is not there.
std::string FillFormat(std::string_view format, std::initializer_list<std::string_view> args)
{
    // With the arguments "Gain", "1" and "10", the format "%s: %s to %s" gives "Gain: 1 to 10". A
    // "%s" beyond the last argument vanishes, surplus arguments are dropped, and a lone "%" is
    // copied as it stands.
    std::string text;
    auto next = args.begin();
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 's') {
            if (next != args.end()) {
                text += *next++;
            }
            ++i;
        } else if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == '%') {
            text += '%';
            ++i;
        } else {
            text += format[i];
        }
    }
    return text;
}

// Returns one of its arguments by reference, so the callers keep the built-in text in a static
// rather than pass a temporary.
const std::string& OrBuiltIn(const std::string& format, const std::string& builtIn)
{
    return format.empty() ? builtIn : format;
}

// Hands back the field's text even when it is not a number, because ValidateField still has to
// tell an empty field from a wrong one. A null name means no message and no change of focus.
FieldRead ReadField(QWidget& dialog, int id, std::string& text, const char* name, NumberKind kind)
{
    QLineEdit* edit = FindEdit(dialog, id);
    if (edit == nullptr) {
        text.clear();
        return FieldRead::NoField;
    }
    text = edit->text().toStdString();
    const bool number = kind == NumberKind::Real ? IsNumberText(text) : ParseIntegerText(text).has_value();
    if (number) {
        return FieldRead::Number;
    }
    // An empty field is no value rather than a wrong one; the validators take it as 0.
    if (name != nullptr && !text.empty()) {
        static const std::string builtIn = kBuiltInInvalidNumber;
        ShowDialogMessage(dialog, FillFormat(OrBuiltIn(g_invalidNumberFormat, builtIn), {name}));
        // Done after the modal message closes, so the person lands in the field with the wrong
        // text selected, ready to be typed over.
        FocusAndSelectAll(dialog, id);
    }
    return FieldRead::NotNumber;
}

template <typename T>
T Convert(const std::string& text);

template <>
double Convert<double>(const std::string& text)
{
    return CTextToDouble(text);
}

template <>
float Convert<float>(const std::string& text)
{
    return static_cast<float>(CTextToDouble(text));
}

template <>
std::int32_t Convert<std::int32_t>(const std::string& text)
{
    return ParseIntegerText(text).value_or(0);
}

// True means that result holds a usable value. A name asks for messages; previous, when given,
// holds the last accepted text, which is updated on success and put back in the field on
// rejection.
template <typename T>
bool ValidateField(QWidget& dialog, int id, T& result, const char* name, std::string* previous, T lower, T upper)
{
    constexpr NumberKind kind = std::is_integral_v<T> ? NumberKind::Integer : NumberKind::Real;
    std::string text;
    const FieldRead read = ReadField(dialog, id, text, name, kind);
    if (read == FieldRead::NoField) {
        return false;
    }
    if (read == FieldRead::Number) {
        const T value = Convert<T>(text);
        // Stored before the range check, so an out-of-range number reaches the caller even though
        // the function returns false.
        result = value;
        // Equal bounds mean no limit, so 0 and 0 accept every number. The range is also skipped
        // when there is neither a name nor a previous text.
        const bool checked = (name != nullptr || previous != nullptr) && lower != upper;
        // Both bounds are allowed values: with 1 and 10, 10 passes and 11 is rejected.
        if (!checked || (lower <= value && value <= upper)) {
            if (previous != nullptr) {
                *previous = text;
            }
            return true;
        }
        if (name != nullptr) {
            static const std::string builtIn = kBuiltInRangeMessage;
            ShowDialogMessage(dialog, FillFormat(OrBuiltIn(g_rangeMessageFormat, builtIn),
                                                 {name, FormatTrimmed(static_cast<double>(lower), 6),
                                                  FormatTrimmed(static_cast<double>(upper), 6)}));
            FocusAndSelectAll(dialog, id);
        }
    }
    // An empty field yields zero and succeeds without a range check, even for bounds such as 1 and
    // 10. The previous text keeps its old value.
    if (text.empty()) {
        result = T{};
        return true;
    }
    if (previous != nullptr) {
        // With a name the person has already seen a message, so the beep is only for the silent
        // case.
        if (name == nullptr) {
            MessageBeep();
        }
        QLineEdit* edit = FindEdit(dialog, id);
        // The field is known to exist, since NoField returned earlier. Putting the text back also
        // clears the selection made after a message, and the cursor goes to the end so that typing
        // can continue.
        edit->setText(QString::fromStdString(*previous));
        edit->setCursorPosition(static_cast<int>(edit->text().size()));
    }
    return false;
}

template <typename T>
bool ValidateFieldRes(QWidget& dialog, int id, unsigned nameId, T& result, std::string* previous, T lower, T upper)
{
    const std::optional<std::string> name = LoadStringResource(nameId);
    // Without its name in the string table the field is not read at all, and result and previous
    // stay untouched.
    if (!name) {
        return false;
    }
    return ValidateField(dialog, id, result, name->c_str(), previous, lower, upper);
}

} // namespace

bool ReadNumberField(QWidget& dialog, int id, std::string& text, const char* name)
{
    return ReadField(dialog, id, text, name, NumberKind::Real) == FieldRead::Number;
}

bool ValidateDoubleField(QWidget& dialog, int id, double& result, const char* name, std::string* previous,
                         double lower, double upper)
{
    return ValidateField(dialog, id, result, name, previous, lower, upper);
}

bool ValidateFloatField(QWidget& dialog, int id, float& result, const char* name, std::string* previous,
                        float lower, float upper)
{
    return ValidateField(dialog, id, result, name, previous, lower, upper);
}

bool ValidateIntField(QWidget& dialog, int id, std::int32_t& result, const char* name, std::string* previous,
                      std::int32_t lower, std::int32_t upper)
{
    return ValidateField(dialog, id, result, name, previous, lower, upper);
}

bool ValidateDoubleFieldRes(QWidget& dialog, int id, unsigned nameId, double& result, std::string* previous,
                            double lower, double upper)
{
    return ValidateFieldRes(dialog, id, nameId, result, previous, lower, upper);
}

bool ValidateFloatFieldRes(QWidget& dialog, int id, unsigned nameId, float& result, std::string* previous,
                           float lower, float upper)
{
    return ValidateFieldRes(dialog, id, nameId, result, previous, lower, upper);
}

bool ValidateIntFieldRes(QWidget& dialog, int id, unsigned nameId, std::int32_t& result, std::string* previous,
                         std::int32_t lower, std::int32_t upper)
{
    return ValidateFieldRes(dialog, id, nameId, result, previous, lower, upper);
}

bool SetValidationMessages(unsigned rangeId, unsigned invalidId)
{
    // An id missing from the string table leaves the format already in force.
    if (const auto range = LoadStringResource(rangeId)) {
        g_rangeMessageFormat = *range;
    }
    const auto invalid = LoadStringResource(invalidId);
    if (invalid) {
        g_invalidNumberFormat = *invalid;
    }
    // Reports only on the invalid-number text; a missing range text does not show in the result.
    return invalid.has_value();
}

void FocusAndSelectAll(QWidget& dialog, int id)
{
    QLineEdit* edit = FindEdit(dialog, id);
    if (edit == nullptr) {
        return;
    }
    edit->setFocus(Qt::OtherFocusReason);
    edit->selectAll();
}

} // namespace molvex::dialogkit
