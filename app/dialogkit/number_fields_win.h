#pragma once
// Reading numbers from a native dialog's edit fields (the flow of field_validation.h):
// the field's text through the dialog item calls, the messages in a message box over the
// dialog captioned with the application's name, the names of the ...Res variants and the
// replacement formats from the program's string resources.

#include <windows.h>

#include <cstdint>
#include <string>

#include "app/dialogkit/field_validation.h"

namespace molvex::dialogkit {

// Puts the field's text into `text`; true when it is a number. A non-empty non-number
// with a name shows the invalid-number message and selects the field. False too when
// the dialog has no control `id`.
bool ReadNumberField(HWND dialog, int id, std::string& text, const char* name);

bool ValidateDoubleField(HWND dialog, int id, double& result, const char* name, std::string* previous, double lower,
                         double upper);
bool ValidateFloatField(HWND dialog, int id, float& result, const char* name, std::string* previous, float lower,
                        float upper);
// Takes whole numbers only: a fraction or an exponent is not a valid number here.
bool ValidateIntField(HWND dialog, int id, std::int32_t& result, const char* name, std::string* previous,
                      std::int32_t lower, std::int32_t upper);

// The same with the name from the string resource `nameId` of the program; false, and
// nothing read, shown or stored, when it has none.
bool ValidateDoubleFieldRes(HWND dialog, int id, unsigned nameId, double& result, std::string* previous, double lower,
                            double upper);
bool ValidateFloatFieldRes(HWND dialog, int id, unsigned nameId, float& result, std::string* previous, float lower,
                           float upper);
bool ValidateIntFieldRes(HWND dialog, int id, unsigned nameId, std::int32_t& result, std::string* previous,
                         std::int32_t lower, std::int32_t upper);

// Loads the two formats from the program's string resources; a missing one is left as
// it was. The result is whether the invalid-number format was loaded.
bool SetValidationMessages(unsigned rangeId, unsigned invalidId);

// Gives the field the focus and selects all its text (EM_SETSEL 0, -1).
void FocusAndSelectAll(HWND dialog, int id);

// The text of the program's string resource `id`; nullopt when it has none.
std::optional<std::string> LoadStringResource(unsigned id);

} // namespace molvex::dialogkit
