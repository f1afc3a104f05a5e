#pragma once
// Reading numbers from a Qt dialog's edit fields, with range checks and the two messages
// that tell the person what is wrong: the flow of field_validation.h on a QLineEdit
// tagged with its control id.

#include <cstdint>
#include <string>

#include "app/dialogkit/field_validation.h"

class QWidget;

namespace molvex::dialogkit {

// Puts the field's text into `text`; true when it is a number. A non-empty non-number
// with a name shows the invalid-number message and selects the field. False too when
// the dialog has no edit control `id`.
bool ReadNumberField(QWidget& dialog, int id, std::string& text, const char* name);

bool ValidateDoubleField(QWidget& dialog, int id, double& result, const char* name, std::string* previous, double lower,
                         double upper);
bool ValidateFloatField(QWidget& dialog, int id, float& result, const char* name, std::string* previous, float lower,
                        float upper);
// Takes whole numbers only: a fraction or an exponent is not a valid number here.
bool ValidateIntField(QWidget& dialog, int id, std::int32_t& result, const char* name, std::string* previous,
                      std::int32_t lower, std::int32_t upper);

// The same with the name taken from the string table; false, and nothing read, shown
// or stored, when the table has no `nameId`.
bool ValidateDoubleFieldRes(QWidget& dialog, int id, unsigned nameId, double& result, std::string* previous,
                            double lower, double upper);
bool ValidateFloatFieldRes(QWidget& dialog, int id, unsigned nameId, float& result, std::string* previous, float lower,
                           float upper);
bool ValidateIntFieldRes(QWidget& dialog, int id, unsigned nameId, std::int32_t& result, std::string* previous,
                         std::int32_t lower, std::int32_t upper);

// Loads the two formats from the string table; a missing one is left as it was. The
// result is whether the invalid-number format was loaded.
bool SetValidationMessages(unsigned rangeId, unsigned invalidId);

// Gives the field the focus and selects all its text.
void FocusAndSelectAll(QWidget& dialog, int id);

} // namespace molvex::dialogkit
