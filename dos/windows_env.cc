// The Windows host. Its file system already matches names without regard
// to letter case and takes backslashes and slashes alike, as DOS did, so a
// name finds its file with no directory search of ours. What is left is to
// reach it through the wide character API, which alone handles every name
// the file system can hold.
//
// Names arrive from the wide command line (see windows_main.cc) and travel
// through the programs as UTF-8, as on POSIX, so that cutting a name or
// comparing it follows the same rules on both systems. Here they become
// UTF-16 again for every open, create, rename, removal and lookup, and
// names read from a directory come back as UTF-8. A name that UTF-8 cannot
// hold (an unpaired surrogate, carried as utf16.h describes) designates no
// file: every call on it fails, so the program reports it as a name it
// could not open rather than use another name.
#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>

#include "dos/env.h"
#include "dos/interrupt.h"
#include "dos/utf16.h"

namespace dos {
namespace {

// The UTF-16 form of a name; for bytes that are no UTF-8, the empty name,
// which every call of the file API refuses.
std::wstring wide(const std::string& name) {
  std::optional<std::u16string> w = utf16_from_utf8(name);
  if (!w) return {};
  return std::wstring(w->begin(), w->end());
}

// The wide name for the file API. Past MAX_PATH (260) characters, once the
// current directory is put in front, Windows finds a file only by the full
// name with the \\?\ prefix; shorter names keep their ordinary form, in which
// Windows still knows device names (NUL, CON) and drops trailing dots as
// DOS did.
std::wstring host(const std::string& name) {
  std::wstring given = wide(name);
  DWORD n = ::GetFullPathNameW(given.c_str(), 0, nullptr, nullptr);
  if (n < MAX_PATH) return given;
  std::wstring full(n, L'\0');
  n = ::GetFullPathNameW(given.c_str(), n, full.data(), nullptr);
  if (n == 0 || n >= full.size()) return given;
  full.resize(n);
  if (full.size() > 2 && full[1] == L':' && full[2] == L'\\') return L"\\\\?\\" + full;
  if (full.starts_with(L"\\\\") && !full.starts_with(L"\\\\?\\") && !full.starts_with(L"\\\\.\\")) {
    return L"\\\\?\\UNC\\" + full.substr(2);
  }
  return given;
}

// The UTF-8 form of a name read from the file system, or nothing when it
// holds an unpaired surrogate and names no file of ours.
std::optional<std::string> narrow(const std::wstring& name) {
  std::string out = utf8_from_utf16(std::u16string(name.begin(), name.end()));
  if (!utf16_from_utf8(out)) return std::nullopt;
  return out;
}

// POSIX lets a file be renamed or removed while it is open; Windows only
// when every opener allowed it. Sharing everything keeps the two alike.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

class WindowsFile final : public File {
 public:
  explicit WindowsFile(HANDLE h) : h_(h) {}
  // The file was opened over old contents, which end where the writing ends.
  void cut_at_close() { cut_at_close_ = true; }
  ~WindowsFile() override { close(); }

  std::ptrdiff_t read(char* buf, std::size_t n) override {
    // ReadFile counts in 32 bits; a shorter read is no end of file.
    DWORD want = n > (1u << 30) ? (1u << 30) : static_cast<DWORD>(n);
    DWORD got = 0;
    if (!::ReadFile(h_, buf, want, &got, nullptr)) {
      return ::GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
    }
    return static_cast<std::ptrdiff_t>(got);
  }

  std::ptrdiff_t read_at(std::int64_t offset, char* buf, std::size_t n) override {
    DWORD want = n > (1u << 30) ? (1u << 30) : static_cast<DWORD>(n);
    DWORD got = 0;
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset));
    at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
    if (!::ReadFile(h_, buf, want, &got, &at)) {
      return ::GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
    }
    return static_cast<std::ptrdiff_t>(got);
  }

  bool write(const char* buf, std::size_t n) override {
    while (n > 0) {
      DWORD want = n > (1u << 30) ? (1u << 30) : static_cast<DWORD>(n);
      DWORD put = 0;
      if (!::WriteFile(h_, buf, want, &put, nullptr) || put == 0) return false;
      buf += put;
      n -= put;
    }
    return true;
  }

  // Cuts the file at the current position, the start for a new handle. A
  // device has nothing to cut.
  bool truncate() { return ::GetFileType(h_) != FILE_TYPE_DISK || ::SetEndOfFile(h_) != FALSE; }

  bool close() override {
    if (h_ == INVALID_HANDLE_VALUE) return true;
    bool cut = !cut_at_close_ || truncate();
    BOOL ok = ::CloseHandle(h_);
    h_ = INVALID_HANDLE_VALUE;
    return cut && ok != FALSE;
  }

 private:
  HANDLE h_;
  bool cut_at_close_ = false;
};

// A handle of an ordinary file, or nullptr. Windows already refuses to open
// a directory without FILE_FLAG_BACKUP_SEMANTICS; the check after opening
// makes the promise of env.h hold whatever the file system does.
std::unique_ptr<File> open_file(const std::string& name, DWORD access, DWORD disposition,
                                DWORD flags) {
  HANDLE h =
      ::CreateFileW(host(name).c_str(), access, kShareAll, nullptr, disposition, flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  // A device (NUL, a printer port) or a pipe has no file information, and
  // is no directory.
  if (::GetFileType(h) != FILE_TYPE_DISK) return std::make_unique<WindowsFile>(h);
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(h, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    ::CloseHandle(h);
    return nullptr;
  }
  return std::make_unique<WindowsFile>(h);
}

// What the file system records for the file or directory a name finally
// designates (links followed, as stat does).
std::optional<BY_HANDLE_FILE_INFORMATION> info_of(const std::string& name) {
  HANDLE h = ::CreateFileW(host(name).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info;
  BOOL ok = ::GetFileInformationByHandle(h, &info);
  ::CloseHandle(h);
  if (!ok) return std::nullopt;
  return info;
}

// Drops the \\?\ prefix that GetFinalPathNameByHandleW puts before every
// name, so that the result is a name a DOS program could have been given.
std::wstring without_verbatim_prefix(std::wstring path) {
  const std::wstring unc = L"\\\\?\\UNC\\";
  const std::wstring plain = L"\\\\?\\";
  if (path.compare(0, unc.size(), unc) == 0) return L"\\\\" + path.substr(unc.size());
  if (path.compare(0, plain.size(), plain) == 0) return path.substr(plain.size());
  return path;
}

// The name that the directory holds for the last component of path, in the
// directory's own letter case, or nothing when there is no such entry (or
// its name has no UTF-8 spelling).
std::optional<std::string> entry_name(const std::string& path) {
  // FindFirstFileW would take these as wildcards.
  if (path.find_first_of("*?") != std::string::npos) return std::nullopt;
  WIN32_FIND_DATAW found;
  HANDLE h = ::FindFirstFileW(host(path).c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  ::FindClose(h);
  return narrow(found.cFileName);
}

// The alternate data stream that holds a piece's record of its source;
// empty for a name that designates no file.
std::wstring source_stream(const std::string& name) {
  std::wstring path = host(name);
  if (path.empty()) return {};
  // A file system that keeps no named streams (FAT, and Wine, which would
  // make a file of the stream's name beside the file) keeps no record.
  HANDLE h = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return {};
  DWORD flags = 0;
  BOOL known = ::GetVolumeInformationByHandleW(h, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0);
  ::CloseHandle(h);
  if (!known || !(flags & FILE_NAMED_STREAMS)) return {};
  return path + L":tavro.source";
}

// Held by the thread that took it: a mutex belongs to a thread.
class MutexLock final : public Lock {
 public:
  explicit MutexLock(HANDLE h) : h_(h) {}
  ~MutexLock() override {
    ::ReleaseMutex(h_);
    ::CloseHandle(h_);
  }

 private:
  HANDLE h_;
};

// The name of the mutex that stands for a directory: its final path (links
// followed), in capitals, since the file system ignores case, and hashed,
// since a mutex name has no room for a long path nor for a backslash.
std::optional<std::wstring> lock_name(const std::string& dir) {
  HANDLE h = ::CreateFileW(host(dir.empty() ? std::string(".") : dir).c_str(), 0, kShareAll,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  std::wstring path(MAX_PATH, L'\0');
  DWORD n = ::GetFinalPathNameByHandleW(h, path.data(), static_cast<DWORD>(path.size()), 0);
  if (n >= path.size()) {
    path.resize(n);
    n = ::GetFinalPathNameByHandleW(h, path.data(), static_cast<DWORD>(path.size()), 0);
  }
  ::CloseHandle(h);
  if (n == 0 || n >= path.size()) return std::nullopt;
  path.resize(n);
  ::CharUpperBuffW(path.data(), static_cast<DWORD>(path.size()));
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (wchar_t c : path) {
    hash = (hash ^ static_cast<std::uint16_t>(c)) * 1099511628211ull;
  }
  wchar_t digits[17];
  for (int i = 15; i >= 0; --i, hash >>= 4) digits[i] = L"0123456789ABCDEF"[hash & 15];
  digits[16] = L'\0';
  return std::wstring(L"Global\\tavro-directory-") + digits;
}

class WindowsEnv final : public Env {
 public:
  std::unique_ptr<File> open_read(const std::string& name) override {
    return open_file(name, GENERIC_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
  }

  std::unique_ptr<File> open_write(const std::string& name) override {
    // CREATE_ALWAYS would refuse an existing hidden or system file; opening
    // and then cutting the file empties any file that may be written, as
    // O_TRUNC does.
    std::unique_ptr<File> f = open_file(name, GENERIC_WRITE, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL);
    if (f && !static_cast<WindowsFile&>(*f).truncate()) return nullptr;
    return f;
  }

  std::unique_ptr<File> open_overwrite(const std::string& name) override {
    std::unique_ptr<File> f = open_file(name, GENERIC_WRITE, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL);
    if (f) static_cast<WindowsFile&>(*f).cut_at_close();
    return f;
  }

  std::unique_ptr<File> create_new(const std::string& name) override {
    // CREATE_NEW fails on any existing entry, a link included; the reparse
    // flag makes sure that no link is ever followed on the way.
    return open_file(name, GENERIC_READ | GENERIC_WRITE, CREATE_NEW,
                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT);
  }

  // The record is an alternate data stream of the file, which NTFS keeps
  // and moves with the file; FAT and most network shares keep none, and
  // the stream cannot be opened there.
  bool set_source_record(const std::string& name, const std::string& source) override {
    std::wstring stream = source_stream(name);
    if (stream.empty()) return false;
    HANDLE h = ::CreateFileW(stream.c_str(), GENERIC_WRITE, kShareAll, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD put = 0;
    BOOL wrote = ::WriteFile(h, source.data(), static_cast<DWORD>(source.size()), &put, nullptr);
    BOOL closed = ::CloseHandle(h);
    return wrote && closed && put == source.size();
  }

  std::optional<std::string> source_record(const std::string& name) override {
    std::wstring stream = source_stream(name);
    if (stream.empty()) return std::nullopt;
    HANDLE h = ::CreateFileW(stream.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::nullopt;
    // A record is the last component of a name: a few hundred bytes.
    std::string value(4096, '\0');
    DWORD got = 0;
    BOOL read = ::ReadFile(h, value.data(), static_cast<DWORD>(value.size()), &got, nullptr);
    ::CloseHandle(h);
    if (!read) return std::nullopt;
    value.resize(got);
    return value;
  }

  FileKind kind_of(const std::string& name) override {
    HANDLE h = ::CreateFileW(host(name).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return FileKind::missing;
    // NUL, COM1, PRN and pipes are no files on a disk.
    DWORD type = ::GetFileType(h);
    BY_HANDLE_FILE_INFORMATION info;
    BOOL ok = type == FILE_TYPE_DISK && ::GetFileInformationByHandle(h, &info);
    ::CloseHandle(h);
    if (type != FILE_TYPE_DISK) return FileKind::other;
    if (!ok) return FileKind::missing;
    return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? FileKind::directory
                                                              : FileKind::regular;
  }

  // The read-only attribute, which DOS and Windows refuse an open for
  // writing on, whoever the user is.
  bool may_write(const std::string& name) override {
    DWORD attributes = ::GetFileAttributesW(host(name).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) ||
        !(attributes & FILE_ATTRIBUTE_READONLY)) {
      return true;
    }
    ::SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }

  std::optional<std::int64_t> file_size(const std::string& name) override {
    auto info = info_of(name);
    if (!info) return std::nullopt;
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(info->nFileSizeHigh) << 32) |
                                     info->nFileSizeLow);
  }

  bool exists(const std::string& name) override {
    return ::GetFileAttributesW(host(name).c_str()) != INVALID_FILE_ATTRIBUTES;
  }

  bool is_directory(const std::string& name) override {
    auto info = info_of(name);
    return info && (info->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  }

  bool remove_file(const std::string& name) override {
    return ::DeleteFileW(host(name).c_str()) != FALSE;
  }

  bool remove_entry(const std::string& name) override {
    std::wstring path = host(name);
    DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    // A directory link is a directory entry too: RemoveDirectoryW takes the
    // link away and leaves what it leads to.
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return ::RemoveDirectoryW(path.c_str()) != FALSE;
    return ::DeleteFileW(path.c_str()) != FALSE;
  }

  bool rename_file(const std::string& from, const std::string& to) override {
    // Plain MoveFileW refuses an existing target, unlike POSIX rename.
    return ::MoveFileExW(host(from).c_str(), host(to).c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
  }

  // Windows finds a file whatever the case of the name, but a name given
  // anew (the target of a rename, a file created over another) may be taken
  // in the case given. Spelling existing entries as the directory does keeps
  // the names on disk those that the POSIX build leaves.
  std::string resolve(const std::string& dos_name) override {
    std::string name = dos_name;
    for (char& c : name) {
      if (c == '/') c = '\\';
    }
    std::string out;
    std::size_t i = 0;
    // A drive letter is taken as given.
    if (name.size() >= 2 && name[1] == ':') {
      out = name.substr(0, 2);
      i = 2;
    }
    while (i < name.size()) {
      std::size_t sep = name.find('\\', i);
      std::size_t stop = sep == std::string::npos ? name.size() : sep;
      std::string part = name.substr(i, stop - i);
      if (!part.empty() && part != "." && part != "..") {
        std::optional<std::string> found = entry_name(out + part);
        // Nothing of this name: the rest is a new name, taken as given.
        if (!found) return out + name.substr(i);
        part = *found;
      }
      out += part;
      if (sep == std::string::npos) break;
      out += '\\';
      i = sep + 1;
    }
    return out;
  }

  bool same_file(const std::string& a, const std::string& b) override {
    // The volume and the file index name a file whatever the path to it.
    auto identity = [&](const std::string& name) -> std::optional<std::pair<DWORD, ULONGLONG>> {
      HANDLE h = ::CreateFileW(host(resolve(name)).c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS, nullptr);
      if (h == INVALID_HANDLE_VALUE) return std::nullopt;
      BY_HANDLE_FILE_INFORMATION info;
      BOOL ok = ::GetFileInformationByHandle(h, &info);
      ::CloseHandle(h);
      if (!ok) return std::nullopt;
      return std::make_pair(info.dwVolumeSerialNumber,
                            (ULONGLONG{info.nFileIndexHigh} << 32) | info.nFileIndexLow);
    };
    auto ia = identity(a);
    return ia && ia == identity(b);
  }

  std::string link_target(const std::string& name) override {
    std::string path = resolve(name);
    DWORD attrs = ::GetFileAttributesW(host(path).c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES || !(attrs & FILE_ATTRIBUTE_REPARSE_POINT)) return path;
    HANDLE h = ::CreateFileW(host(path).c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return path;  // a dangling link: replace the link itself
    std::wstring final_name(MAX_PATH, L'\0');
    DWORD n =
        ::GetFinalPathNameByHandleW(h, final_name.data(), static_cast<DWORD>(final_name.size()), 0);
    if (n >= final_name.size()) {
      final_name.resize(n);
      n = ::GetFinalPathNameByHandleW(h, final_name.data(), static_cast<DWORD>(final_name.size()),
                                      0);
    }
    ::CloseHandle(h);
    if (n == 0 || n >= final_name.size()) return path;
    final_name.resize(n);
    // A target whose name UTF-8 cannot spell cannot be handed back as
    // bytes; replacing the link then is the lesser harm.
    return narrow(without_verbatim_prefix(final_name)).value_or(path);
  }

  std::unique_ptr<Lock> lock_directory(const std::string& dir) override {
    if (interrupt_requested()) return nullptr;
    std::optional<std::wstring> name = lock_name(dir);
    // A directory that cannot be opened to lock it cannot hold the output
    // either; the run finds that out where it reports it.
    if (!name) return std::make_unique<Lock>();
    HANDLE mutex = ::CreateMutexW(nullptr, FALSE, name->c_str());
    if (!mutex) return std::make_unique<Lock>();
    HANDLE waits[] = {mutex, static_cast<HANDLE>(interrupt_event())};
    // An abandoned mutex is one whose holder died: it is ours now.
    switch (::WaitForMultipleObjects(2, waits, FALSE, INFINITE)) {
      case WAIT_OBJECT_0:
      case WAIT_ABANDONED_0:
        return std::make_unique<MutexLock>(mutex);
      case WAIT_OBJECT_0 + 1:
        ::CloseHandle(mutex);
        return nullptr;
      default:
        ::CloseHandle(mutex);
        return std::make_unique<Lock>();
    }
  }

  bool interrupted() override { return interrupt_requested(); }

  // The wide form: the ANSI one gives a non-English system's words in its
  // code page, which the console, taking UTF-8, would show garbled.
  std::string last_error() override {
    DWORD err = ::GetLastError();
    wchar_t* text = nullptr;
    DWORD n = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, err, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string out =
        n > 0 ? utf8_from_utf16(std::u16string_view(reinterpret_cast<const char16_t*>(text), n))
              : "error " + std::to_string(err);
    if (text) ::LocalFree(text);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == '.')) {
      out.pop_back();
    }
    return out;
  }
};

}  // namespace

Env& default_env() {
  static WindowsEnv env;
  return env;
}

}  // namespace dos
