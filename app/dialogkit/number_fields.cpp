#include "app/dialogkit/number_fields.h"

#include <QLineEdit>

#include "app/dialogkit/control_tags.h"
#include "app/dialogkit/message_box.h"
#include "app/dialogkit/string_table.h"

namespace molvex::dialogkit {
namespace {

QLineEdit* FindEdit(const QWidget& dialog, int id)
{
    QWidget* control = FindControl(dialog, id);
    // A control with the right id that is not a line edit counts as missing.
    return control != nullptr ? qobject_cast<QLineEdit*>(control) : nullptr;
}

class QtField final : public FieldAccess {
public:
    QtField(QWidget& dialog, int id) : dialog_(dialog), id_(id), edit_(FindEdit(dialog, id)) {}

    bool Exists() override { return edit_ != nullptr; }
    std::string Text() override { return edit_->text().toStdString(); }
    void Restore(const std::string& text) override
    {
        edit_->setText(QString::fromStdString(text));
        edit_->setCursorPosition(static_cast<int>(edit_->text().size()));
    }
    void FocusAndSelectAll() override { dialogkit::FocusAndSelectAll(dialog_, id_); }
    void ShowMessage(const std::string& text) override { ShowDialogMessage(dialog_, text); }
    void Beep() override { MessageBeep(); }

private:
    QWidget& dialog_;
    int id_;
    QLineEdit* edit_;
};

template <typename T>
bool ValidateOne(QWidget& dialog, int id, T& result, const char* name, std::string* previous, T lower, T upper)
{
    QtField field(dialog, id);
    return ValidateField(field, result, name, previous, lower, upper);
}

template <typename T>
bool ValidateOneRes(QWidget& dialog, int id, unsigned nameId, T& result, std::string* previous, T lower, T upper)
{
    const std::optional<std::string> name = LoadStringResource(nameId);
    if (!name) {
        return false;
    }
    return ValidateOne(dialog, id, result, name->c_str(), previous, lower, upper);
}

} // namespace

bool ReadNumberField(QWidget& dialog, int id, std::string& text, const char* name)
{
    QtField field(dialog, id);
    return ReadNumberField(field, text, name);
}

bool ValidateDoubleField(QWidget& dialog, int id, double& result, const char* name, std::string* previous, double lower,
                         double upper)
{
    return ValidateOne(dialog, id, result, name, previous, lower, upper);
}

bool ValidateFloatField(QWidget& dialog, int id, float& result, const char* name, std::string* previous, float lower,
                        float upper)
{
    return ValidateOne(dialog, id, result, name, previous, lower, upper);
}

bool ValidateIntField(QWidget& dialog, int id, std::int32_t& result, const char* name, std::string* previous,
                      std::int32_t lower, std::int32_t upper)
{
    return ValidateOne(dialog, id, result, name, previous, lower, upper);
}

bool ValidateDoubleFieldRes(QWidget& dialog, int id, unsigned nameId, double& result, std::string* previous,
                            double lower, double upper)
{
    return ValidateOneRes(dialog, id, nameId, result, previous, lower, upper);
}

bool ValidateFloatFieldRes(QWidget& dialog, int id, unsigned nameId, float& result, std::string* previous, float lower,
                           float upper)
{
    return ValidateOneRes(dialog, id, nameId, result, previous, lower, upper);
}

bool ValidateIntFieldRes(QWidget& dialog, int id, unsigned nameId, std::int32_t& result, std::string* previous,
                         std::int32_t lower, std::int32_t upper)
{
    return ValidateOneRes(dialog, id, nameId, result, previous, lower, upper);
}

bool SetValidationMessages(unsigned rangeId, unsigned invalidId)
{
    return SetValidationMessageTexts(LoadStringResource(rangeId), LoadStringResource(invalidId));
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
