#pragma once
// A dialog template of the shared template data, laid out as the in-memory extended
// dialog template (DLGTEMPLATEEX and its items) that the Windows dialog calls take.

#include <windows.h>

#include <vector>

#include "app/resources/dialog_templates.h"

namespace molvex::windows {

// The window styles of a template's control, WS_CHILD and WS_VISIBLE included.
DWORD ControlStyle(const dialogkit::ControlTemplate& control);

// The bytes of the extended template, DWORD-aligned as the dialog calls expect.
// `iconId` is the icon resource a static icon control shows.
std::vector<WORD> BuildDialogTemplate(const dialogkit::DialogTemplate& dialog, const char* fontFace, int iconId);

} // namespace molvex::windows
