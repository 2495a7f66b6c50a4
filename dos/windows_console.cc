// Console streams of a Windows host. The C runtime opens the standard
// streams in text mode and would turn every LF into CR LF; the programs
// write their own line ends, so the streams are switched to binary at
// start-up and written through their handles, and the bytes that arrive in
// a pipe or a file are those of the POSIX build.
//
// A real console window is another matter: it shows bytes in its own code
// page, which is seldom 437 on today's systems. There the text is written
// as wide characters: the names in it, which are UTF-8, as their letters,
// and every other byte as the code page 437 glyph a DOS screen showed.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include "dos/console.h"
#include "dos/interrupt.h"
#include "dos/utf16.h"

namespace dos {
namespace {

// Runs before main: whatever writes to stdout or stderr through the C
// library, now or later, writes bytes unchanged.
struct BinaryStandardStreams {
  BinaryStandardStreams() {
    ::_setmode(::_fileno(stdin), _O_BINARY);
    ::_setmode(::_fileno(stdout), _O_BINARY);
    ::_setmode(::_fileno(stderr), _O_BINARY);
  }
} binary_standard_streams;

bool is_console(HANDLE h) {
  DWORD mode;
  return h != nullptr && h != INVALID_HANDLE_VALUE && ::GetConsoleMode(h, &mode);
}

// The system's words for the last failed call, without the line end and
// full stop that Windows puts after them.
std::string last_error_text() {
  DWORD err = ::GetLastError();
  char* text = nullptr;
  DWORD n = ::FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, err, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string out = n > 0 ? std::string(text, n) : "error " + std::to_string(err);
  if (text) ::LocalFree(text);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == '.')) {
    out.pop_back();
  }
  return out;
}

class StdConsole final : public Console {
 public:
  StdConsole()
      : out_(::GetStdHandle(STD_OUTPUT_HANDLE)),
        err_(::GetStdHandle(STD_ERROR_HANDLE)),
        in_(::GetStdHandle(STD_INPUT_HANDLE)),
        out_is_console_(is_console(out_)),
        err_is_console_(is_console(err_)) {}

  void out(std::string_view text) override { emit(out_, out_is_console_, text); }
  void err(std::string_view text) override { emit(err_, err_is_console_, text); }
  bool err_is_terminal() const override { return err_is_console_; }

  bool out_checked(std::string_view text, std::string* error, bool* reader_gone) override {
    if (text.empty()) return true;
    if (out_ == nullptr || out_ == INVALID_HANDLE_VALUE) {
      *error = "The handle is invalid";
      return false;
    }
    if (out_is_console_) {
      std::u16string shown = utf16_for_console(text);
      DWORD put = 0;
      if (::WriteConsoleW(out_, shown.data(), static_cast<DWORD>(shown.size()), &put, nullptr)) {
        return true;
      }
      *error = last_error_text();
      return false;
    }
    std::string bytes;
    if (text.find('\xED') != std::string_view::npos) {
      bytes = without_carried_surrogates(text);
      text = bytes;
    }
    while (!text.empty()) {
      DWORD put = 0;
      DWORD want = static_cast<DWORD>(text.size() > (1u << 30) ? (1u << 30) : text.size());
      if (!::WriteFile(out_, text.data(), want, &put, nullptr) || put == 0) {
        DWORD err = ::GetLastError();
        if (err == ERROR_BROKEN_PIPE || err == ERROR_NO_DATA) {
          *reader_gone = true;
        } else {
          *error = last_error_text();
        }
        return false;
      }
      text.remove_prefix(put);
    }
    return true;
  }

  bool read_line(std::string* line) override {
    line->clear();
    bool any = false;
    // One byte at a time, so that nothing after the answer line is taken
    // from a pipe that others may read on.
    for (;;) {
      char c;
      DWORD got = 0;
      if (!::ReadFile(in_, &c, 1, &got, nullptr) || got == 0) {
        // Ctrl-C ends a console read at once, but its handler runs on a
        // thread of its own: a moment's wait lets it be seen.
        if (is_console(in_)) ::WaitForSingleObject(static_cast<HANDLE>(interrupt_event()), 100);
        return any && !interrupt_requested();
      }
      any = true;
      if (c == '\n') {
        // A Windows console, and most Windows programs feeding a pipe, end
        // lines with CR LF; the CR is not part of the answer.
        if (!line->empty() && line->back() == '\r') line->pop_back();
        return true;
      }
      *line += c;
    }
  }

 private:
  static void emit(HANDLE h, bool console, std::string_view text) {
    if (text.empty() || h == nullptr || h == INVALID_HANDLE_VALUE) return;
    // A console that cannot be written to has nobody to tell; the programs
    // go on, as they did on DOS.
    if (console) {
      std::u16string shown = utf16_for_console(text);
      DWORD put = 0;
      ::WriteConsoleW(h, shown.data(), static_cast<DWORD>(shown.size()), &put, nullptr);
      return;
    }
    // A name UTF-8 cannot hold is shown as U+FFFD here too; only its
    // carried form begins with 0xED.
    std::string bytes;
    if (text.find('\xED') != std::string_view::npos) {
      bytes = without_carried_surrogates(text);
      text = bytes;
    }
    while (!text.empty()) {
      DWORD put = 0;
      DWORD want = static_cast<DWORD>(text.size() > (1u << 30) ? (1u << 30) : text.size());
      if (!::WriteFile(h, text.data(), want, &put, nullptr) || put == 0) return;
      text.remove_prefix(put);
    }
  }

  HANDLE out_;
  HANDLE err_;
  HANDLE in_;
  bool out_is_console_;
  bool err_is_console_;
};

}  // namespace

Console& std_console() {
  static StdConsole console;
  return console;
}

}  // namespace dos
