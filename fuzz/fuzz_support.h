// Helpers shared by the fuzz targets: an invariant check that stops the run
// with a readable reason, and the text forms that the DOS streams produce.
#ifndef FUZZ_FUZZ_SUPPORT_H_
#define FUZZ_FUZZ_SUPPORT_H_

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace fuzz {

// The targets' own checks walk texts of megabytes byte by byte; guiding the
// fuzzer by their branches would only slow it down, so they are left
// without coverage instrumentation.
#define FUZZ_NO_COVERAGE __attribute__((no_sanitize("coverage")))

// A broken invariant is a finding: print why and abort, so that libFuzzer
// keeps the input as a crash.
[[noreturn]] inline void fail(const char* file, int line, const char* what,
                              const std::string& detail) {
  std::fprintf(stderr, "\n%s:%d: invariant broken: %s\n%s\n", file, line, what, detail.c_str());
  std::abort();
}

#define FUZZ_CHECK(cond, detail)                                    \
  do {                                                              \
    if (!(cond)) ::fuzz::fail(__FILE__, __LINE__, #cond, (detail)); \
  } while (0)

// The text as a DOS text read followed by a DOS text write leaves it: CRs
// dropped, nothing from the first Ctrl-Z on, every LF as CR LF.
FUZZ_NO_COVERAGE inline std::string dos_form(std::string_view raw) {
  // Plain loops over a buffer sized in advance: the library's out-of-line
  // helpers would bring the coverage instrumentation back.
  const char* in = raw.data();
  const void* z = std::memchr(in, 0x1A, raw.size());
  const char* end = z ? static_cast<const char*>(z) : in + raw.size();
  std::string out(2 * static_cast<std::size_t>(end - in), '\0');
  char* o = out.data();
  for (; in < end; ++in) {
    if (*in == '\r') continue;
    if (*in == '\n') *o++ = '\r';
    *o++ = *in;
  }
  out.resize(static_cast<std::size_t>(o - out.data()));
  return out;
}

// The bytes with every CR dropped.
FUZZ_NO_COVERAGE inline std::string without_cr(std::string_view raw) {
  std::string out(raw.size(), '\0');
  char* o = out.data();
  for (char c : raw) {
    if (c != '\r') *o++ = c;
  }
  out.resize(static_cast<std::size_t>(o - out.data()));
  return out;
}

// True when every CR is followed by an LF and every LF follows a CR: the
// form every text-mode write gives.
FUZZ_NO_COVERAGE inline bool is_dos_text(std::string_view text) {
  const char* s = text.data();
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (s[i] == '\r' && (i + 1 == n || s[i + 1] != '\n')) return false;
    if (s[i] == '\n' && (i == 0 || s[i - 1] != '\r')) return false;
  }
  return true;
}

// A short printable window of bytes for a failure report.
FUZZ_NO_COVERAGE inline std::string show(std::string_view s, std::size_t max = 200) {
  std::string out;
  for (char ch : s.substr(0, max)) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += ch;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  if (s.size() > max) out += "...";
  return out;
}

}  // namespace fuzz

#endif  // FUZZ_FUZZ_SUPPORT_H_
