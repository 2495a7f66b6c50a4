// The console: standard output, standard error and one line of standard
// input. The programs write code page 437 bytes; where the console is a
// terminal that expects UTF-8, the two CP437 glyphs they use (0xFA, the
// middle dot, and 0xFE, the small square) are shown as their Unicode
// equivalents. Anything that is not a terminal gets the bytes unchanged.
#ifndef DOS_CONSOLE_H_
#define DOS_CONSOLE_H_

#include <string>
#include <string_view>

namespace dos {

class Console {
 public:
  virtual ~Console() = default;
  virtual void out(std::string_view text) = 0;
  virtual void err(std::string_view text) = 0;
  // Reads one line of standard input, its newline dropped. Returns false
  // when the input is at its end before any byte of a line.
  virtual bool read_line(std::string* line) = 0;
};

// The process's own streams.
Console& std_console();

// A console that records what is written and answers from a given text.
class StringConsole final : public Console {
 public:
  explicit StringConsole(std::string input = {}) : input_(std::move(input)) {}
  void out(std::string_view text) override { out_ += text; }
  void err(std::string_view text) override { err_ += text; }
  bool read_line(std::string* line) override;

  const std::string& out_text() const { return out_; }
  const std::string& err_text() const { return err_; }

 private:
  std::string input_;
  std::size_t pos_ = 0;
  std::string out_;
  std::string err_;
};

// What a UTF-8 terminal is shown for CP437 text: 0xFA and 0xFE become
// U+00B7 and U+25A0; every other byte is unchanged.
std::string cp437_glyphs_to_utf8(std::string_view text);

// True when the locale settings (LC_ALL, then LC_CTYPE, then LANG, the first
// that is set and not empty) name the UTF-8 character set.
bool locale_is_utf8();

}  // namespace dos

#endif  // DOS_CONSOLE_H_
