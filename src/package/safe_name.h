#pragma once
// The one rule by which a name chosen by a package's sender becomes a file name that stays where
// it is put, on Windows and elsewhere. Both front ends use it; the Windows program converts to
// and from UTF-16 around it.
#include <cstddef>
#include <string>
#include <string_view>

namespace kestrane {

// The part of a path after its last '/', '\' or ':' (each ends a folder or drive on Windows).
std::string_view FileNamePart(std::string_view path);
std::wstring_view FileNamePart(std::wstring_view path);

// Longest safe name in UTF-8 bytes: below every common file system's limit (255 bytes or
// UTF-16 units), leaving room for a folder in a 260-character Windows path.
inline constexpr std::size_t kMaxSafeNameBytes = 200;

// Control, format and bidirectional characters: they change how the text around them reads
// (U+202E turns "invoice<U+202E>fdp.exe" into "invoiceexe.pdf") or do not show at all. Controls
// U+0000 to U+001F and U+007F to U+009F; U+00AD, U+061C, U+180E, U+200B to U+200F, U+2028 to
// U+202E, U+2060 to U+206F, U+FEFF and U+FFF9 to U+FFFB.
bool IsInvisibleCharacter(char32_t c);

// A file name for the folder the caller chooses, made from name (UTF-8, as converted from the
// package's code page):
// - only the part after the last '/', '\' or ':', so no drive, directory or ".." is followed;
// - invisible characters (IsInvisibleCharacter) and the characters Windows forbids
//   (< > : " / \ | ? *) become '_', as does a byte that is not UTF-8;
// - leading spaces and trailing dots and spaces are dropped, a leading '.' becomes '_', so the
//   result is never hidden, "." or "..";
// - a device name (CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM0 to COM9, LPT0 to LPT9, and COM or
//   LPT with a superscript 1, 2 or 3) before the first '.', in any letter case and with any
//   extension, is prefixed with '_';
// - at most kMaxSafeNameBytes bytes, cut between characters and keeping an extension (from the
//   last '.') of up to 32 bytes.
// Empty when nothing usable is left; the caller then chooses a name of its own.
std::string SafeFileName(std::string_view name);

}  // namespace kestrane
