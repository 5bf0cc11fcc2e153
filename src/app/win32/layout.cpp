/*
 * Holds the main window's controls as one constant table. Each entry names the Controls member to
 * fill, the control's id, parent, window class, styles, unscaled rectangle, font face and text
 * resource. Layout hands out the table in creation order. PlacedAt scales an entry's rectangle to
 * a DPI, and CreateFaceFont makes the matching font, so the same data serves any DPI.
 */
#include "app/win32/layout.h"

#include <commctrl.h>

#include "app/win32/control_ids.h"
#include "app/win32/dpi.h"
#include "frontend/text_ids.h"

namespace kestrane::win32 {
namespace {

constexpr DWORD kShown = WS_VISIBLE;
// Single-line labels that never wrap; SS_NOPREFIX shows '&' as written instead of underlining the
// next letter.
constexpr DWORD kLabel = SS_LEFTNOWORDWRAP | SS_NOPREFIX;
// Wrapping labels, used for the prompt and the download offer.
constexpr DWORD kWrappingLabel = SS_LEFT | SS_NOPREFIX;
// Too long to fit: cut with an ellipsis, the whole text in a tooltip (which needs the mouse).
constexpr DWORD kLongLabel = kLabel | SS_ENDELLIPSIS | SS_NOTIFY;
// A path loses its middle rather than its end, so the file name stays visible.
constexpr DWORD kPathLabel = kLabel | SS_PATHELLIPSIS | SS_NOTIFY;
constexpr DWORD kTabStop = WS_TABSTOP;

// The rows without kShown (the sender, the From caption and the progress bar) start hidden, and a
// TextId of 0 leaves the text to be set later. The WS_TABSTOP rows are the six ids of kTabOrder.
constexpr ControlPlacement kLayout[] = {
    {&Controls::MainGroup, IDC_MAIN_GROUP, Parent::Window, kPaneClass, WS_EX_CONTROLPARENT, kShown,
     8, 4, 402, 278, Face::Normal, 0},
    {&Controls::TitleLabel, IDC_TITLE_LABEL, Parent::MainGroup, WC_STATICW, 0, kShown | kLabel, 120,
     16, 267, 25, Face::Title, 0},
    {&Controls::ErrorLabel, IDC_ERROR_LABEL, Parent::MainGroup, WC_STATICW, 0, kShown | kPathLabel,
     120, 172, 260, 18, Face::Normal, 0},
    {&Controls::SenderLabel, IDC_SENDER_LABEL, Parent::MainGroup, WC_STATICW, 0, kLongLabel, 172,
     78, 216, 13, Face::Normal, 0},
    {&Controls::FromLabel, IDC_FROM_LABEL, Parent::MainGroup, WC_STATICW, 0, kLabel, 120, 78, 52,
     13, Face::Bold, IDS_FROM},
    {&Controls::PromptLabel, IDC_PROMPT_LABEL, Parent::MainGroup, WC_STATICW, 0,
     kShown | kWrappingLabel, 120, 48, 269, 26, Face::Normal, 0},
    {&Controls::NameCaptionLabel, IDC_NAME_CAPTION_LABEL, Parent::MainGroup, WC_STATICW, 0,
     kShown | kLabel, 120, 94, 52, 13, Face::Bold, 0},
    {&Controls::NameLabel, IDC_NAME_LABEL, Parent::MainGroup, WC_STATICW, 0, kShown | kLongLabel,
     172, 94, 216, 13, Face::Normal, 0},
    {&Controls::ProgressBar, IDC_PROGRESS_BAR, Parent::MainGroup, PROGRESS_CLASSW, 0, PBS_SMOOTH,
     236, 152, 140, 16, Face::Normal, 0},
    // Right before the password box: screen readers name an edit box after the label before it.
    {&Controls::EnterPasswordLabel, IDC_ENTER_PASSWORD_LABEL, Parent::MainGroup, WC_STATICW, 0,
     kShown | kLabel, 120, 112, 148, 13, Face::Bold, IDS_ENTER_PASSWORD},
    {&Controls::PasswordEdit, IDC_PASSWORD_EDIT, Parent::MainGroup, WC_EDITW, WS_EX_CLIENTEDGE,
     kShown | kTabStop | ES_PASSWORD | ES_AUTOHSCROLL, 119, 127, 234, 22, Face::Normal, 0},
    {&Controls::HideTypingCheck, IDC_HIDE_TYPING_CHECK, Parent::MainGroup, WC_BUTTONW, 0,
     kShown | kTabStop | BS_AUTOCHECKBOX, 120, 152, 113, 17, Face::Normal, IDS_HIDE_TYPING},
    {&Controls::DownloadGroup, IDC_DOWNLOAD_GROUP, Parent::MainGroup, kPaneClass,
     WS_EX_CONTROLPARENT, kShown, 120, 204, 273, 65, Face::Normal, 0},
    {&Controls::DownloadLabel, IDC_DOWNLOAD_LABEL, Parent::DownloadGroup, WC_STATICW, 0,
     kShown | kWrappingLabel, 108, 16, 157, 40, Face::Normal, IDS_DOWNLOAD_OFFER},
    {&Controls::DownloadButton, IDC_DOWNLOAD_BUTTON, Parent::DownloadGroup, WC_BUTTONW, 0,
     kShown | kTabStop | BS_PUSHBUTTON, 16, 24, 80, 25, Face::Normal, IDS_DOWNLOAD},
    {&Controls::PicturePanel, IDC_PICTURE_PANEL, Parent::MainGroup, kPaneClass, WS_EX_STATICEDGE,
     kShown, 9, 16, 94, 232, Face::Normal, 0},
    // The panel's client area (92 x 230 inside its edge) less a margin of 1.
    {&Controls::PictureBox, IDC_PICTURE_BOX, Parent::PicturePanel, kPaneClass, 0, kShown, 1, 1, 90,
     228, Face::Normal, 0},
    {&Controls::OpenAfterCheck, IDC_OPEN_AFTER_CHECK, Parent::Window, WC_BUTTONW, 0,
     kShown | kTabStop | BS_AUTO3STATE, 14, 291, 203, 22, Face::Normal, IDS_OPEN_AFTER},
    {&Controls::DecryptButton, IDC_DECRYPT_BUTTON, Parent::Window, WC_BUTTONW, 0,
     kShown | kTabStop | BS_DEFPUSHBUTTON, 240, 290, 80, 26, Face::Normal, IDS_DECRYPT},
    {&Controls::CancelButton, IDC_CANCEL_BUTTON, Parent::Window, WC_BUTTONW, 0,
     kShown | kTabStop | BS_PUSHBUTTON, 328, 290, 80, 26, Face::Normal, IDS_CANCEL},
};

}  // namespace

// The span views the static table, so it stays valid for the program's whole life.
std::span<const ControlPlacement> Layout() { return kLayout; }

RECT PlacedAt(const ControlPlacement& control, int dpi) {
  // Each edge is scaled from its own unscaled coordinate rather than by adding a scaled width, so
  // controls that touch before scaling round to the same edge afterwards.
  return {Scale(control.X, dpi), Scale(control.Y, dpi), Scale(control.X + control.Width, dpi),
          Scale(control.Y + control.Height, dpi)};
}

HFONT CreateFaceFont(Face face, int dpi) {
  // Title text is twice the height of the others, 22 against 11 before scaling; Bold and Title are
  // both bold.
  const int height = Scale(face == Face::Title ? 22 : 11, dpi);
  const int weight = face == Face::Normal ? FW_NORMAL : FW_BOLD;
  // The width of 7 is scaled too, so the face keeps its proportions; the returned HFONT is new,
  // and the caller releases it with DeleteObject.
  return CreateFontW(height, Scale(7, dpi), 0, 0, weight, FALSE, FALSE, FALSE, ANSI_CHARSET,
                     OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                     DEFAULT_PITCH | FF_DONTCARE, L"MS Sans Serif");
}

}  // namespace kestrane::win32
