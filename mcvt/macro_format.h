// The constants of the binary macro file (.MAC); doc/macro-file.md
// describes the format in full.
#ifndef MCVT_MACRO_FORMAT_H_
#define MCVT_MACRO_FORMAT_H_

#include <cstddef>
#include <cstdint>

namespace mcvt {

// The first word. Version 1 files have 11-byte name fields; compilation
// always writes version 2.
inline constexpr int kMacroVersion1 = 1;
inline constexpr int kMacroVersion2 = 2;
inline constexpr std::size_t kNameFieldV1 = 11;
inline constexpr std::size_t kNameFieldV2 = 21;
// The longest name a version 2 field holds, its NUL after it.
inline constexpr std::size_t kNameMax = 20;

// Macro index words run from 0 ('A') to 26 ('['), the letters the editor
// plays macros on.
inline constexpr int kLastMacroIndex = 26;
// Compilation takes commands for the first 26 macros only...
inline constexpr std::int64_t kMacroMax = 26;
// ...and at most this many codes in one macro.
inline constexpr std::int64_t kCodeMax = 501;

// A zero word ends a macro's codes; no code is 0.
inline constexpr int kEndWord = 0;

}  // namespace mcvt

#endif  // MCVT_MACRO_FORMAT_H_
