#pragma once
// The main window's controls: for each one its parent, kind, styles, place, font and text, in
// the order they are created.
#include <windows.h>

#include <span>

namespace kestrane::win32 {

// The class of the group boxes, the picture panel and the picture, which paint themselves.
inline constexpr wchar_t kPaneClass[] = L"KestraneSfxPane";

// The window's controls, made from the layout table.
struct Controls {
  HWND MainGroup = nullptr;
  HWND EnterPasswordLabel = nullptr;
  HWND TitleLabel = nullptr;
  HWND ErrorLabel = nullptr;
  HWND SenderLabel = nullptr;
  HWND FromLabel = nullptr;
  HWND PromptLabel = nullptr;
  HWND NameCaptionLabel = nullptr;
  HWND NameLabel = nullptr;
  HWND ProgressBar = nullptr;
  HWND PasswordEdit = nullptr;
  HWND HideTypingCheck = nullptr;
  HWND DownloadGroup = nullptr;
  HWND DownloadLabel = nullptr;
  HWND DownloadButton = nullptr;
  HWND PicturePanel = nullptr;
  HWND PictureBox = nullptr;
  HWND OpenAfterCheck = nullptr;
  HWND DecryptButton = nullptr;
  HWND CancelButton = nullptr;
};

enum class Face { Normal, Bold, Title };
enum class Parent { Window, MainGroup, DownloadGroup, PicturePanel };

// One control of the window. Positions are in the parent's client area.
struct ControlPlacement {
  HWND Controls::*Member;
  int Id;
  Parent In;
  const wchar_t* Class;
  DWORD ExStyle;
  DWORD Style;
  int X, Y, Width, Height;
  Face Font;
  unsigned TextId;  // 0: no text at creation
};

// Every control, in creation order: a parent comes before its children.
std::span<const ControlPlacement> Layout();

// Where a control goes at dpi: its edges scaled, so that neighbours stay neighbours.
RECT PlacedAt(const ControlPlacement& control, int dpi);

// A new font of the face for dpi; the caller owns it.
HFONT CreateFaceFont(Face face, int dpi);

}  // namespace kestrane::win32
