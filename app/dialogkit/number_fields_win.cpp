#include "app/dialogkit/number_fields_win.h"

#include <vector>

#include "app/dialogkit/message_box_win.h"

namespace molvex::dialogkit {
namespace {

std::string ItemText(HWND item)
{
    const int length = GetWindowTextLengthA(item);
    std::vector<char> text(static_cast<std::size_t>(length > 0 ? length : 0) + 1, '\0');
    const int got = GetWindowTextA(item, text.data(), static_cast<int>(text.size()));
    return std::string(text.data(), static_cast<std::size_t>(got > 0 ? got : 0));
}

class WindowsField final : public FieldAccess {
public:
    WindowsField(HWND dialog, int id) : dialog_(dialog), id_(id), item_(GetDlgItem(dialog, id)) {}

    bool Exists() override { return item_ != nullptr; }
    std::string Text() override { return ItemText(item_); }
    void Restore(const std::string& text) override
    {
        SetDlgItemTextA(dialog_, id_, text.c_str());
        const auto end = static_cast<WPARAM>(GetWindowTextLengthA(item_));
        SendMessageA(item_, EM_SETSEL, end, static_cast<LPARAM>(end));
    }
    void FocusAndSelectAll() override { dialogkit::FocusAndSelectAll(dialog_, id_); }
    void ShowMessage(const std::string& text) override { ShowDialogMessage(dialog_, text); }
    void Beep() override { MessageBeep(); }

private:
    HWND dialog_;
    int id_;
    HWND item_;
};

template <typename T>
bool ValidateOne(HWND dialog, int id, T& result, const char* name, std::string* previous, T lower, T upper)
{
    WindowsField field(dialog, id);
    return ValidateField(field, result, name, previous, lower, upper);
}

template <typename T>
bool ValidateOneRes(HWND dialog, int id, unsigned nameId, T& result, std::string* previous, T lower, T upper)
{
    const std::optional<std::string> name = LoadStringResource(nameId);
    if (!name) {
        return false;
    }
    return ValidateOne(dialog, id, result, name->c_str(), previous, lower, upper);
}

} // namespace

std::optional<std::string> LoadStringResource(unsigned id)
{
    // A string resource holds at most 65535 characters.
    std::vector<char> text(65536, '\0');
    const int length = LoadStringA(GetModuleHandleA(nullptr), id, text.data(), static_cast<int>(text.size()));
    if (length <= 0) {
        return std::nullopt;
    }
    return std::string(text.data(), static_cast<std::size_t>(length));
}

bool ReadNumberField(HWND dialog, int id, std::string& text, const char* name)
{
    WindowsField field(dialog, id);
    return ReadNumberField(field, text, name);
}

bool ValidateDoubleField(HWND dialog, int id, double& result, const char* name, std::string* previous, double lower,
                         double upper)
{
    return ValidateOne(dialog, id, result, name, previous, lower, upper);
}

bool ValidateFloatField(HWND dialog, int id, float& result, const char* name, std::string* previous, float lower,
                        float upper)
{
    return ValidateOne(dialog, id, result, name, previous, lower, upper);
}

bool ValidateIntField(HWND dialog, int id, std::int32_t& result, const char* name, std::string* previous,
                      std::int32_t lower, std::int32_t upper)
{
    return ValidateOne(dialog, id, result, name, previous, lower, upper);
}

bool ValidateDoubleFieldRes(HWND dialog, int id, unsigned nameId, double& result, std::string* previous, double lower,
                            double upper)
{
    return ValidateOneRes(dialog, id, nameId, result, previous, lower, upper);
}

bool ValidateFloatFieldRes(HWND dialog, int id, unsigned nameId, float& result, std::string* previous, float lower,
                           float upper)
{
    return ValidateOneRes(dialog, id, nameId, result, previous, lower, upper);
}

bool ValidateIntFieldRes(HWND dialog, int id, unsigned nameId, std::int32_t& result, std::string* previous,
                         std::int32_t lower, std::int32_t upper)
{
    return ValidateOneRes(dialog, id, nameId, result, previous, lower, upper);
}

bool SetValidationMessages(unsigned rangeId, unsigned invalidId)
{
    return SetValidationMessageTexts(LoadStringResource(rangeId), LoadStringResource(invalidId));
}

void FocusAndSelectAll(HWND dialog, int id)
{
    HWND item = GetDlgItem(dialog, id);
    if (item == nullptr) {
        return;
    }
    SetFocus(item);
    SendMessageA(item, EM_SETSEL, 0, -1);
}

} // namespace molvex::dialogkit
