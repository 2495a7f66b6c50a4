// Console streams of a POSIX host, written straight to the descriptors so
// that prompts and progress marks appear at once and in order.
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "dos/console.h"
#include "dos/interrupt.h"

namespace dos {
namespace {

class StdConsole final : public Console {
 public:
  StdConsole()
      : glyphs_out_(::isatty(1) && locale_is_utf8()),
        glyphs_err_(::isatty(2) && locale_is_utf8()),
        err_terminal_(::isatty(2)) {}

  void out(std::string_view text) override { emit(1, text, glyphs_out_); }
  void err(std::string_view text) override { emit(2, text, glyphs_err_); }
  bool err_is_terminal() const override { return err_terminal_; }

  bool out_checked(std::string_view text, std::string* error, bool* reader_gone) override {
    std::string shown;
    if (glyphs_out_) {
      shown = cp437_glyphs_to_utf8(text);
      text = shown;
    }
    while (!text.empty()) {
      // A pipe whose reader is slow keeps the write waiting: the interrupt
      // is waited on beside it.
      if (!wait_ready(1, true)) return false;
      ssize_t put = ::write(1, text.data(), text.size());
      if (put < 0 && errno == EINTR) {
        request_interrupt();
        return false;
      }
      if (put < 0 && errno == EPIPE) {
        *reader_gone = true;
        return false;
      }
      if (put <= 0) {
        *error = std::strerror(put < 0 ? errno : EIO);
        return false;
      }
      text.remove_prefix(static_cast<std::size_t>(put));
    }
    return true;
  }

  bool read_line(std::string* line) override {
    line->clear();
    bool any = false;
    char c;
    // One byte at a time, so that nothing after the answer line is taken
    // from a pipe that others may read on.
    for (;;) {
      // The interrupt may come just before the read, which would then wait
      // for an answer the user will not give.
      if (!wait_ready(0, false)) return false;
      ssize_t got = ::read(0, &c, 1);
      // Ctrl-C at the prompt: the answer is never given.
      if (got < 0 && errno == EINTR) {
        request_interrupt();
        return false;
      }
      if (got <= 0) return any;
      any = true;
      if (c == '\n') return true;
      *line += c;
    }
  }

 private:
  static void emit(int fd, std::string_view text, bool glyphs) {
    std::string shown;
    if (glyphs) {
      shown = cp437_glyphs_to_utf8(text);
      text = shown;
    }
    // A console that cannot be written to has nobody to tell; the programs
    // go on, as they did on DOS.
    while (!text.empty()) {
      ssize_t put = ::write(fd, text.data(), text.size());
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) return;
      text.remove_prefix(static_cast<std::size_t>(put));
    }
  }

  bool glyphs_out_;
  bool glyphs_err_;
  bool err_terminal_;
};

}  // namespace

Console& std_console() {
  static StdConsole console;
  return console;
}

}  // namespace dos
