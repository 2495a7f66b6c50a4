// The console: standard output, standard error and one line of standard
// input. The programs write code page 437 bytes; where the console is a
// terminal that expects UTF-8, the two CP437 glyphs they use (0xFA, the
// middle dot, and 0xFE, the small square) are shown as their Unicode
// equivalents. Anything that is not a terminal gets the bytes unchanged.
#ifndef DOS_CONSOLE_H_
#define DOS_CONSOLE_H_

#include <string>
#include <string_view>

#include "dos/env.h"

namespace dos {

class Console {
 public:
  virtual ~Console() = default;
  virtual void out(std::string_view text) = 0;
  virtual void err(std::string_view text) = 0;
  // Reads one line of standard input, its newline dropped. Returns false
  // when the input is at its end before any byte of a line.
  virtual bool read_line(std::string* line) = 0;
  // True when standard error is a terminal that a person watches, where a
  // line may be rewritten to show how far a long run has come.
  virtual bool err_is_terminal() const { return false; }

  // For a run whose product is its standard output (a listing, a text for
  // git): writes as out() does, but false when not all of it went, with the
  // system's words in *error, or with *reader_gone set and nothing in *error
  // when standard output is a pipe whose reader has gone (a pipe into
  // head), which ends the output without a word. A write that a signal
  // broke off fails too; the run looks at the interrupt before it reports.
  virtual bool out_checked(std::string_view text, std::string* error, bool* reader_gone) {
    (void)error;
    (void)reader_gone;
    out(text);
    return true;
  }
};

// Standard output as a file, for a Writer whose bytes are the product of
// the run. Every write goes through Console::out_checked; after a failed
// one, error() and reader_gone() say what happened.
class StandardOutputFile final : public File {
 public:
  explicit StandardOutputFile(Console& console) : console_(console) {}
  std::ptrdiff_t read(char*, std::size_t) override { return -1; }
  bool write(const char* buf, std::size_t n) override {
    if (failed_) return false;
    failed_ = !console_.out_checked(std::string_view(buf, n), &error_, &reader_gone_);
    return !failed_;
  }
  bool close() override { return true; }

  const std::string& error() const { return error_; }
  bool reader_gone() const { return reader_gone_; }

 private:
  Console& console_;
  std::string error_;
  bool reader_gone_ = false;
  bool failed_ = false;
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
  bool out_checked(std::string_view text, std::string* error, bool* reader_gone) override;

  // From now on checked writes to standard output fail: with these words,
  // or, when they are empty, as a pipe whose reader has gone.
  void fail_out(std::string error) {
    out_fails_ = true;
    out_error_ = std::move(error);
  }
  bool err_is_terminal() const override { return err_terminal_; }
  void set_err_terminal(bool terminal) { err_terminal_ = terminal; }

  const std::string& out_text() const { return out_; }
  const std::string& err_text() const { return err_; }

 private:
  std::string input_;
  std::size_t pos_ = 0;
  std::string out_;
  std::string err_;
  bool out_fails_ = false;
  std::string out_error_;
  bool err_terminal_ = false;
};

// What a UTF-8 terminal is shown for CP437 text: 0xFA and 0xFE become
// U+00B7 and U+25A0; every other byte is unchanged.
std::string cp437_glyphs_to_utf8(std::string_view text);

// True when the locale settings (LC_ALL, then LC_CTYPE, then LANG, the first
// that is set and not empty) name the UTF-8 character set.
bool locale_is_utf8();

}  // namespace dos

#endif  // DOS_CONSOLE_H_
