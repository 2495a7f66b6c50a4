// The DOS code pages a text may be written in, each as the Unicode glyph
// of every byte.
#ifndef PRINT_CODEPAGE_H_
#define PRINT_CODEPAGE_H_

#include <array>
#include <span>

namespace print {

// The code pages whose glyphs are known, 437 first and then in their
// numbers' order: 437, 850, 852, 855, 857, 860, 861, 863, 865, 866, 869.
std::span<const int> known_codepages();

// True for a code page whose glyphs are known.
bool known_codepage(int number);

// The glyph each byte shows in that code page; the control bytes keep the
// pictures the PC shows for them (as code page 437's). A code page that is
// not known gives code page 437's.
const std::array<char32_t, 256>& codepage_glyphs(int number);

}  // namespace print

#endif  // PRINT_CODEPAGE_H_
