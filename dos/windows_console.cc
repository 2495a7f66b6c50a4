// Console streams of a Windows host. The C runtime opens the standard
// streams in text mode and would turn every LF into CR LF; the programs
// write their own line ends, so the streams are switched to binary at
// start-up and written through their handles, and the bytes that arrive in
// a pipe or a file are those of the POSIX build.
//
// A real console window is another matter: it shows bytes in its own code
// page, which is seldom 437 on today's systems. There the text is decoded
// as code page 437 and written as wide characters, so that the user sees
// the glyphs a DOS screen showed.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

#include "dos/console.h"
#include "dos/interrupt.h"

namespace dos {
namespace {

constexpr UINT kDosCodePage = 437;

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
      int len = static_cast<int>(text.size());
      int n = ::MultiByteToWideChar(kDosCodePage, 0, text.data(), len, nullptr, 0);
      if (n > 0) {
        std::wstring shown(static_cast<std::size_t>(n), L'\0');
        ::MultiByteToWideChar(kDosCodePage, 0, text.data(), len, shown.data(), n);
        DWORD put = 0;
        ::WriteConsoleW(h, shown.data(), static_cast<DWORD>(shown.size()), &put, nullptr);
        return;
      }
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
