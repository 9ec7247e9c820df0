#pragma once

#include <QString>

// Answers, and the flag values the program passes, as the Windows API numbers them.
enum MessageBoxAnswer { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

namespace MessageBoxFlags {
constexpr unsigned Ok = 0x0;
constexpr unsigned YesNoCancel = 0x3;
constexpr unsigned YesNo = 0x4;
constexpr unsigned IconWarning = 0x30;
constexpr unsigned TaskModal = 0x2000;
constexpr unsigned ButtonMask = 0xF;
} // namespace MessageBoxFlags

// Object name and property that let a caller (or a test) recognise the box.
inline constexpr char kMessageBoxName[] = "velnoteMessageBox";
inline constexpr char kMessageBoxFlagsProperty[] = "messageBoxFlags";

// A question or warning with no owner, modal for the whole program.
int MessageBoxA(const QString &text, const QString &caption, unsigned flags);

// The top-level error display: error icon, caption = the application title.
void showErrorBox(const QString &message);
