#include "app/dialogkit/field_validation.h"

#include <type_traits>

#include "app/dialogkit/number_text.h"

namespace molvex::dialogkit {

std::string g_rangeMessageFormat;
std::string g_invalidNumberFormat;

namespace {

enum class NumberKind { Real, Integer };
enum class FieldRead { Number, NotNumber, NoField };

const std::string& OrBuiltIn(const std::string& format, const std::string& builtIn)
{
    return format.empty() ? builtIn : format;
}

FieldRead ReadField(FieldAccess& field, std::string& text, const char* name, NumberKind kind)
{
    if (!field.Exists()) {
        text.clear();
        return FieldRead::NoField;
    }
    text = field.Text();
    const bool number = kind == NumberKind::Real ? IsNumberText(text) : ParseIntegerText(text).has_value();
    if (number) {
        return FieldRead::Number;
    }
    // An empty field is no value rather than a wrong one; the validators take it as 0.
    if (name != nullptr && !text.empty()) {
        static const std::string builtIn = kBuiltInInvalidNumber;
        field.ShowMessage(FillFormat(OrBuiltIn(g_invalidNumberFormat, builtIn), {name}));
        field.FocusAndSelectAll();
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

template <typename T>
bool Validate(FieldAccess& field, T& result, const char* name, std::string* previous, T lower, T upper)
{
    constexpr NumberKind kind = std::is_integral_v<T> ? NumberKind::Integer : NumberKind::Real;
    std::string text;
    const FieldRead read = ReadField(field, text, name, kind);
    if (read == FieldRead::NoField) {
        return false;
    }
    if (read == FieldRead::Number) {
        const T value = Convert<T>(text);
        result = value;
        const bool checked = (name != nullptr || previous != nullptr) && lower != upper;
        if (!checked || (lower <= value && value <= upper)) {
            if (previous != nullptr) {
                *previous = text;
            }
            return true;
        }
        if (name != nullptr) {
            static const std::string builtIn = kBuiltInRangeMessage;
            field.ShowMessage(FillFormat(OrBuiltIn(g_rangeMessageFormat, builtIn),
                                         {name, FormatTrimmed(static_cast<double>(lower), 6),
                                          FormatTrimmed(static_cast<double>(upper), 6)}));
            field.FocusAndSelectAll();
        }
    }
    if (text.empty()) {
        result = T{};
        return true;
    }
    if (previous != nullptr) {
        if (name == nullptr) {
            field.Beep();
        }
        field.Restore(*previous);
    }
    return false;
}

} // namespace

std::string FillFormat(std::string_view format, std::initializer_list<std::string_view> args)
{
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

bool ReadNumberField(FieldAccess& field, std::string& text, const char* name)
{
    return ReadField(field, text, name, NumberKind::Real) == FieldRead::Number;
}

bool ValidateField(FieldAccess& field, double& result, const char* name, std::string* previous, double lower,
                   double upper)
{
    return Validate(field, result, name, previous, lower, upper);
}

bool ValidateField(FieldAccess& field, float& result, const char* name, std::string* previous, float lower, float upper)
{
    return Validate(field, result, name, previous, lower, upper);
}

bool ValidateField(FieldAccess& field, std::int32_t& result, const char* name, std::string* previous,
                   std::int32_t lower, std::int32_t upper)
{
    return Validate(field, result, name, previous, lower, upper);
}

bool SetValidationMessageTexts(const std::optional<std::string>& range, const std::optional<std::string>& invalid)
{
    if (range) {
        g_rangeMessageFormat = *range;
    }
    if (invalid) {
        g_invalidNumberFormat = *invalid;
    }
    return invalid.has_value();
}

} // namespace molvex::dialogkit
