// The temporary files an interrupted run must not leave behind, shared by
// both hosts' finish().
#include "dos/interrupt.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace dos {
namespace {

// Guarded, since CHUNKER writes from a thread of its own.
struct Temporaries {
  std::mutex mutex;
  std::vector<std::string> names;
};

Temporaries& temporaries() {
  static Temporaries t;
  return t;
}

}  // namespace

void track_temporary(const std::string& host_name) {
  Temporaries& t = temporaries();
  std::lock_guard<std::mutex> hold(t.mutex);
  t.names.push_back(host_name);
}

void untrack_temporary(const std::string& host_name) {
  Temporaries& t = temporaries();
  std::lock_guard<std::mutex> hold(t.mutex);
  auto it = std::find(t.names.begin(), t.names.end(), host_name);
  if (it != t.names.end()) t.names.erase(it);
}

std::vector<std::string> take_temporaries() {
  Temporaries& t = temporaries();
  std::lock_guard<std::mutex> hold(t.mutex);
  return std::move(t.names);
}

}  // namespace dos
