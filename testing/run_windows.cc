// The Windows side of the test helpers: running a program as cmd.exe would,
// collecting what it writes to its two console streams; listing and
// removing directories; the environment.
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <thread>

#include "dos/utf16.h"
#include "testing/testing.h"

namespace testing_support {
namespace {

// The wide form of an argument as a user would type it: UTF-8 as its
// characters, the carried form of an unpaired surrogate (dos/utf16.h) as
// that surrogate, so that a test can type what UTF-8 cannot hold, and any
// other byte as U+FFFD, as the wide command line has no bytes.
std::wstring wide(const std::string& s) {
  std::wstring out;
  std::string_view rest = s;
  while (!rest.empty()) {
    // The shortest start that is one whole character.
    std::optional<std::u16string> w;
    std::size_t len = 1;
    for (; len <= 4 && len <= rest.size(); ++len) {
      if ((w = dos::utf16_from_utf8(rest.substr(0, len)))) break;
    }
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(rest[k]); };
    if (w) {
      out.append(w->begin(), w->end());
    } else if (rest.size() >= 3 && byte(0) == 0xED && byte(1) >= 0xA0 && byte(1) < 0xC0 &&
               (byte(2) & 0xC0) == 0x80) {
      out += static_cast<wchar_t>(0xD000 | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F));
      len = 3;
    } else {
      out += L'\uFFFD';
      len = 1;
    }
    rest.remove_prefix(len);
  }
  return out;
}

// Quotes one argument so that the C runtime's parser gives it back as it
// was: backslashes count only before a quote, where each is doubled.
std::wstring quote(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') backslashes = backslashes * 2 + 1;
    out.append(backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  out += L'"';
  return out;
}

class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() { reset(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return h_; }
  HANDLE* out() { return &h_; }
  void reset() {
    if (h_ != nullptr && h_ != INVALID_HANDLE_VALUE) ::CloseHandle(h_);
    h_ = nullptr;
  }

 private:
  HANDLE h_ = nullptr;
};

// A pipe whose child end alone is inherited.
void make_pipe(Handle* read_end, Handle* write_end, bool child_reads) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  if (!::CreatePipe(read_end->out(), write_end->out(), &sa, 0)) {
    throw std::runtime_error("CreatePipe failed");
  }
  HANDLE parent_end = child_reads ? write_end->get() : read_end->get();
  ::SetHandleInformation(parent_end, HANDLE_FLAG_INHERIT, 0);
}

void drain(HANDLE h, std::string* dest) {
  char buf[65536];
  DWORD got = 0;
  while (::ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0) dest->append(buf, got);
}

// The \\?\ form of a path, which the wide API takes past MAX_PATH (260)
// characters; the C++ library of MinGW cannot list or remove a directory
// with a longer name (it lists the current directory instead).
std::wstring long_form(const fs::path& path) {
  std::wstring given = path.wstring();
  DWORD n = ::GetFullPathNameW(given.c_str(), 0, nullptr, nullptr);
  std::wstring full(n, L'\0');
  n = ::GetFullPathNameW(given.c_str(), n, full.data(), nullptr);
  if (n == 0 || n >= full.size()) return given;
  full.resize(n);
  if (full.starts_with(L"\\\\?\\")) return full;
  if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

// Calls f with each entry of dir but . and .., by its long form.
template <typename F>
bool for_each_entry(const std::wstring& dir, F f) {
  WIN32_FIND_DATAW e;
  HANDLE h = ::FindFirstFileW((dir + L"\\*").c_str(), &e);
  if (h == INVALID_HANDLE_VALUE) return false;
  do {
    std::wstring name = e.cFileName;
    if (name != L"." && name != L"..") f(name, e.dwFileAttributes);
  } while (::FindNextFileW(h, &e));
  ::FindClose(h);
  return true;
}

void remove_long(const std::wstring& path) {
  DWORD attrs = ::GetFileAttributesW(path.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) return;
  // A read-only file cannot be deleted on Windows; tests make some so.
  if (attrs & FILE_ATTRIBUTE_READONLY) {
    ::SetFileAttributesW(path.c_str(), attrs & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  }
  if (!(attrs & FILE_ATTRIBUTE_DIRECTORY)) {
    ::DeleteFileW(path.c_str());
    return;
  }
  // A link to a directory goes without what it points to.
  if (!(attrs & FILE_ATTRIBUTE_REPARSE_POINT)) {
    for_each_entry(path,
                   [&](const std::wstring& name, DWORD) { remove_long(path + L"\\" + name); });
  }
  ::RemoveDirectoryW(path.c_str());
}

}  // namespace

std::vector<std::string> list_dir(const fs::path& dir) {
  std::vector<std::string> names;
  if (!for_each_entry(long_form(dir), [&](const std::wstring& name, DWORD) {
        names.push_back(dos::utf8_from_utf16(std::u16string(name.begin(), name.end())));
      })) {
    throw std::runtime_error("cannot list " + dir.string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

void remove_tree(const fs::path& path) { remove_long(long_form(path)); }

bool symlinks_supported() { return false; }

bool file_size_limit_supported() { return false; }
bool resource_limits_supported() { return false; }

bool console_faults_supported() { return false; }

bool second_user_supported() { return false; }

void give_to_second_user(const fs::path&) { throw std::runtime_error("no second user here"); }

int in_child_as_second_user(const std::function<int()>&) {
  throw std::runtime_error("no second user here");
}

std::optional<fs::path> make_device(const fs::path&, unsigned, unsigned) { return std::nullopt; }

void set_env(const std::string& name, const std::string& value) {
  ::_putenv_s(name.c_str(), value.c_str());
}

void unset_env(const std::string& name) { ::_putenv_s(name.c_str(), ""); }

RunResult run_program(const std::string& exe, const std::vector<std::string>& args,
                      const fs::path& cwd, const RunOptions& options) {
  if (options.address_space_limit || options.as_user) {
    throw std::runtime_error(
        "no resource limits on Windows; "
        "skip the test where resource_limits_supported() is false");
  }
  if (options.file_size_limit) {
    throw std::runtime_error(
        "a file-size limit cannot be set on Windows; "
        "skip the test where file_size_limit_supported() is false");
  }
  if (options.as_second_user) throw std::runtime_error("no second user here");
  if (options.stdout_to) throw std::runtime_error("no standard output to a file here");
  if (options.close_stdin || options.close_stdout || options.close_stderr ||
      options.stdout_reader_gone || options.stderr_reader_gone || options.signal_at) {
    throw std::runtime_error(
        "a child cannot start without its standard handles here; "
        "skip the test where console_faults_supported() is false");
  }
  // CreateProcessW takes a relative name from the parent's directory, not
  // from cwd; make it absolute before the child moves.
  std::wstring app = fs::absolute(fs::path(wide(exe))).wstring();
  std::wstring cmdline = quote(app);
  for (const auto& a : args) cmdline += L" " + quote(wide(a));

  Handle in_r, in_w, out_r, out_w, err_r, err_w;
  make_pipe(&in_r, &in_w, true);
  make_pipe(&out_r, &out_w, false);
  make_pipe(&err_r, &err_w, false);

  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = in_r.get();
  si.hStdOutput = out_w.get();
  si.hStdError = err_w.get();
  PROCESS_INFORMATION pi{};
  std::wstring dir = cwd.wstring();
  if (!::CreateProcessW(app.c_str(), cmdline.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                        nullptr, dir.c_str(), &si, &pi)) {
    throw std::runtime_error("cannot start " + exe + " (error " + std::to_string(::GetLastError()) +
                             ")");
  }
  Handle process(pi.hProcess);
  Handle thread(pi.hThread);
  // Only the child holds these ends now; the pipes end when it does.
  in_r.reset();
  out_w.reset();
  err_w.reset();

  RunResult result;
  // Anonymous pipes block, so the input is written and standard error read
  // beside the main thread, which reads standard output.
  std::thread feeder([&] {
    const std::string& input = options.stdin_data;
    std::size_t written = 0;
    while (written < input.size()) {
      DWORD put = 0;
      DWORD want = static_cast<DWORD>(std::min<std::size_t>(input.size() - written, 65536));
      if (!::WriteFile(in_w.get(), input.data() + written, want, &put, nullptr)) break;
      written += put;
    }
    in_w.reset();
  });
  std::thread err_reader([&] { drain(err_r.get(), &result.err); });
  drain(out_r.get(), &result.out);
  err_reader.join();
  feeder.join();

  ::WaitForSingleObject(process.get(), INFINITE);
  DWORD code = 0;
  if (!::GetExitCodeProcess(process.get(), &code)) throw std::runtime_error("no exit code");
  // An unhandled exception ends a process with its NTSTATUS, 0xC0000005 and
  // the like; that is no exit.
  result.exit_status = code >= 0xC0000000u ? -1 : static_cast<int>(code);
  return result;
}

}  // namespace testing_support
