// A split that writes several pieces at once must leave what one that does
// one thing at a time leaves: the same pieces, the same lines, and after a
// failure at any point the same files and the same message.
#include "chunker/piece_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "chunker/chunker_test_util.h"
#include "dos/output_file.h"
#include "testing/deadline.h"
#include "testing/testing.h"

namespace chunker {
namespace {

using testing_support::bytes_equal;
using testing_support::Deadline;
using namespace std::chrono_literals;

// Lines of every sort, ending in a line longer than a chunk so that the
// last pieces are cut inside it.
std::string many_pieces_text(std::size_t bytes, unsigned seed) {
  return mixed_lines(bytes, seed) + std::string(3000, 'L');
}

struct Outcome {
  std::string out;
  std::map<std::string, std::string> files;
};

Outcome split(const std::string& text, int old_pieces, int threads,
              const std::function<void(dos::MemEnv&)>& fault) {
  dos::MemEnv env;
  env.put("M.DAT", text);
  for (int k = 1; k <= old_pieces; ++k) env.put(piece_name("M", k), "old " + std::to_string(k));
  fault(env);
  Outcome o;
  o.out = run_in(env, {"split", "M.DAT", "1"}, kMinBlockBytes, threads);
  o.files = env.files();
  return o;
}

void expect_same(const Outcome& want, const Outcome& got, const std::string& what) {
  EXPECT_EQ(want.out, got.out) << what;
  EXPECT_EQ(want.files.size(), got.files.size()) << what;
  for (const auto& [name, data] : want.files) {
    auto it = got.files.find(name);
    ASSERT_NE(it, got.files.end()) << what << ": " << name;
    EXPECT_TRUE(bytes_equal(data, it->second)) << what << ": " << name;
  }
}

TEST(PiecePool, TwoAndFourThreadsGiveWhatOneGives) {
  Deadline deadline(20s);
  for (unsigned seed : {1u, 2u, 3u}) {
    const std::string text = many_pieces_text(60'000, seed);
    for (int old_pieces : {0, 30, 120}) {
      deadline.at("seed " + std::to_string(seed) + ", " + std::to_string(old_pieces) +
                  " old pieces");
      const Outcome one = split(text, old_pieces, 1, [](dos::MemEnv&) {});
      ASSERT_TRUE(one.out.ends_with("\nSPLIT operation successfully completed\n\n")) << one.out;
      for (int threads : {2, 4}) {
        expect_same(one, split(text, old_pieces, threads, [](dos::MemEnv&) {}),
                    "seed " + std::to_string(seed) + ", " + std::to_string(old_pieces) +
                        " old pieces, " + std::to_string(threads) + " threads");
      }
    }
  }
}

// A failure at a given point of a given piece, whatever the order in which
// the threads reach it: the lines up to that piece and its message; none
// of the pieces this run wrote is left, and old pieces above the failed one
// are as they were: none of them is written over before the pieces below it
// are complete.
TEST(PiecePool, AFailureAnywhereLeavesWhatOneThreadLeaves) {
  Deadline deadline(30s);
  const std::string text = many_pieces_text(40'000, 4);
  const Outcome whole = split(text, 0, 1, [](dos::MemEnv&) {});
  int pieces = 0;
  while (whole.files.count(piece_name("M", pieces + 1))) ++pieces;
  ASSERT_GE(pieces, 30);
  for (int k : {1, 2, 3, pieces / 2, pieces - 1, pieces}) {
    const std::string name = piece_name("M", k);
    const std::size_t size = whole.files.at(name).size();
    struct Fault {
      std::string what;
      std::function<void(dos::MemEnv&)> make;
      std::string message;
    };
    std::vector<Fault> faults;
    for (std::size_t at : {std::size_t{0}, std::size_t{1}, size / 2, size - 1}) {
      if (at >= size) continue;
      faults.push_back(
          {"write at " + std::to_string(at),
           // Piece 001 is written under a temporary name first.
           [=](dos::MemEnv& env) { env.fail_writes(name + "*", static_cast<std::int64_t>(at)); },
           "ERROR: could not write to '" + name + "'\n"});
    }
    faults.push_back({"directory",
                      [=](dos::MemEnv& env) {
                        env.remove_file(name);
                        env.add_directory(name);
                      },
                      "ERROR: could not open '" + name + "' for write\n\n"});
    for (const Fault& f : faults) {
      for (int old_pieces : {0, pieces / 3, pieces + 5}) {
        const std::string what = name + " " + f.what + ", " + std::to_string(old_pieces) + " old";
        deadline.at(what);
        const Outcome one = split(text, old_pieces, 1, f.make);
        std::string out = "\n";
        const int announced = f.what == "directory" ? k - 1 : k;
        for (int j = 1; j <= announced; ++j) out += "creating " + piece_name("M", j) + "...\n";
        EXPECT_EQ(one.out, out + f.message) << what;
        EXPECT_TRUE(bytes_equal(text, one.files.at("M.DAT"))) << what;
        for (int j = 1; j <= std::max(old_pieces, pieces + 1); ++j) {
          auto it = one.files.find(piece_name("M", j));
          if (j > k && j <= old_pieces) {
            ASSERT_NE(it, one.files.end()) << what << ": old piece " << j;
            EXPECT_EQ(it->second, "old " + std::to_string(j)) << what << ": old piece " << j;
          } else {
            EXPECT_EQ(it, one.files.end()) << what << ": piece " << j;
          }
        }
        for (int threads : {2, 4}) {
          expect_same(one, split(text, old_pieces, threads, f.make),
                      what + ", " + std::to_string(threads) + " threads");
        }
      }
    }
  }
}

// An interrupt that arrives as any piece is being written, at its start, in
// its middle or at its last byte, whichever threads are where: none of the
// pieces this run wrote is left, old pieces above them are as they were,
// the input too, and the lines shown are the first of the complete run's,
// then the interrupted message.
TEST(PiecePool, AnInterruptAnywhereLeavesNoneOfThisRunsPieces) {
  Deadline deadline(30s);
  const std::string text = many_pieces_text(40'000, 5);
  const Outcome whole = split(text, 0, 1, [](dos::MemEnv&) {});
  int pieces = 0;
  while (whole.files.count(piece_name("M", pieces + 1))) ++pieces;
  ASSERT_GE(pieces, 30);
  for (int k : {1, 2, pieces / 2, pieces}) {
    const std::string name = piece_name("M", k);
    const std::size_t size = whole.files.at(name).size();
    for (std::size_t at : {std::size_t{0}, size / 2, size - 1}) {
      for (int old_pieces : {0, pieces / 3, pieces + 5}) {
        for (int threads : {1, 2, 4}) {
          const std::string what = name + " at " + std::to_string(at) + ", " +
                                   std::to_string(old_pieces) + " old, " + std::to_string(threads) +
                                   " threads";
          deadline.at(what);
          const Outcome o = split(text, old_pieces, threads, [&](dos::MemEnv& env) {
            env.interrupt_at(name + "*", static_cast<std::int64_t>(at));
          });
          EXPECT_TRUE(whole.out.starts_with(o.out.substr(0, o.out.rfind("...\n") + 1)))
              << what << ":\n"
              << o.out;
          // A thread may meet the interrupt in a later piece before the
          // first piece's line is out: then no line comes before the message.
          EXPECT_TRUE(o.out == "\n\nSPLIT operation interrupted\n" ||
                      o.out.ends_with("...\n\nSPLIT operation interrupted\n"))
              << what << o.out;
          EXPECT_TRUE(bytes_equal(text, o.files.at("M.DAT"))) << what;
          std::size_t left = 1;
          for (int j = k + 1; j <= old_pieces; ++j) {
            auto it = o.files.find(piece_name("M", j));
            ASSERT_NE(it, o.files.end()) << what << ": old piece " << j;
            EXPECT_EQ(it->second, "old " + std::to_string(j)) << what << ": old piece " << j;
            ++left;
          }
          // Threads that write new pieces ahead may meet the interrupt
          // before an old piece below them had its turn: that one is left
          // as it was, where one pass would have written over it and then
          // taken it away. Whatever is left is old, and untouched.
          for (int j = 1; j <= std::min(k, old_pieces) && threads > 1; ++j) {
            auto it = o.files.find(piece_name("M", j));
            if (it == o.files.end()) continue;
            EXPECT_EQ(it->second, "old " + std::to_string(j)) << what << ": old piece " << j;
            ++left;
          }
          EXPECT_EQ(o.files.size(), left) << what;
        }
      }
    }
  }
}

// 999 pieces, and a text that needs a thousandth: lines of LF alone count
// a byte more than they take, so both pass the size check.
TEST(PiecePool, NineHundredNinetyNinePiecesAndTheRestAfterThem) {
  std::string text;
  for (int i = 0; i < 90868; ++i) text += "123456789\n";
  std::string more = text;
  for (int i = 0; i < 100; ++i) more += "123456789\n";
  std::string creating_all = "\n";
  for (int k = 1; k <= kMaxPieces; ++k) creating_all += "creating " + piece_name("M", k) + "...\n";
  Deadline deadline(30s);
  for (int threads : {1, 2, 4}) {
    SCOPED_TRACE(threads);
    deadline.at(std::to_string(threads) + " threads");
    const Outcome all = split(text, 0, threads, [](dos::MemEnv&) {});
    EXPECT_EQ(all.out, creating_all + "\nSPLIT operation successfully completed\n\n");
    EXPECT_EQ(all.files.size(), 1000u);
    EXPECT_EQ(all.files.at("M.001").size(), 91u * 11);
    EXPECT_EQ(all.files.at("M.999").size(), 50u * 11);
    // The old pieces are written over one after another, and the rest of
    // the text after piece 999 takes them all away again.
    const Outcome rest = split(more, 999, threads, [](dos::MemEnv&) {});
    EXPECT_EQ(rest.out, creating_all + "ERROR: too many split files would result\n\n");
    EXPECT_EQ(rest.files.size(), 1u);
  }
}

// An input read at offsets, of lines of 99 letters, whose reads of the
// stretches given are held until the test lets each go: the thread
// writing such a piece then stands where the test wants it.
class HeldInput final : public dos::File {
 public:
  HeldInput(std::int64_t size, std::vector<std::pair<std::int64_t, std::int64_t>> held)
      : size_(size) {
    for (const auto& [from, to] : held) gates_.push_back({from, to, false});
  }
  std::ptrdiff_t read(char*, std::size_t) override { return -1; }
  std::ptrdiff_t read_at(std::int64_t offset, char* buf, std::size_t n) override {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      for (const Gate& g : gates_) {
        if (offset >= g.from && offset < g.to && !g.open) {
          ++held_;
          changed_.notify_all();
          changed_.wait(lock, [&] { return g.open; });
          --held_;
        }
      }
    }
    const auto take = static_cast<std::size_t>(std::min<std::int64_t>(
        static_cast<std::int64_t>(n), std::max<std::int64_t>(0, size_ - offset)));
    for (std::size_t i = 0; i < take; ++i) {
      buf[i] = (offset + static_cast<std::int64_t>(i)) % 100 == 99 ? '\n' : 'a';
    }
    return static_cast<std::ptrdiff_t>(take);
  }
  bool write(const char*, std::size_t) override { return false; }
  bool close() override { return true; }
  // Waits until n reads are held.
  void wait_held(int n) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return held_ == n; });
  }
  // Lets the reads of the held stretch that begins at `from` go on.
  void let_go(std::int64_t from) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (Gate& g : gates_) {
        if (g.from == from) g.open = true;
      }
    }
    changed_.notify_all();
  }

 private:
  struct Gate {
    std::int64_t from, to;
    bool open;
  };
  std::int64_t size_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Gate> gates_;
  int held_ = 0;
};

// An interrupt that a thread of a higher piece meets first, while the
// thread of an old piece below it waits for its turn: the waiting thread
// gives up too, and the pool's end comes at once.
TEST(PiecePool, AnInterruptMetAboveAnOldPieceThatWaitsEndsThePool) {
  testing_support::Deadline deadline(std::chrono::seconds(20),
                                     "PiecePool with an old piece waiting under an interrupt");
  constexpr std::int64_t kPiece = 10'000;
  dos::MemEnv env;
  env.put("M.002", "old 2");
  dos::StringConsole console;
  chunker::Run run{env, console, kMinBlockBytes, 3};
  HeldInput input(3 * kPiece, {{0, kPiece}, {2 * kPiece, 3 * kPiece}});
  WrittenPieces written;
  dos::OutputFile first(env);  // piece 001, which the caller commits
  bool whole = true;
  {
    // The pool keeps the names by reference: they outlive it.
    const std::string name = "M.DAT", base = "M";
    PiecePool pool(run, input, name, base, name, first, nullptr, written, 3, kMinBlockBytes / 4);
    for (int k = 0; k < 3; ++k) ASSERT_TRUE(pool.add(k * kPiece, (k + 1) * kPiece));
    // Piece 1 and piece 3 are held in their first reads, piece 2 waits
    // for piece 1.
    input.wait_held(2);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    env.interrupt();
    input.let_go(2 * kPiece);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    input.let_go(0);
    whole = pool.finish();
  }
  EXPECT_FALSE(whole);
  // Piece 1 was opened before the interrupt, and said so; nothing more.
  EXPECT_EQ(console.out_text(), "creating M.001...\n");
  EXPECT_EQ(env.get("M.002"), "old 2");
  first.abandon();
  written.remove_all(env);
  EXPECT_EQ(env.files().size(), 1u);
}

// The scan runs at most 64 MiB, or a piece for each thread and one more,
// past the start of the lowest piece not yet written, and then waits for
// room; an interrupt then ends its wait. The pieces from the one held on
// are old, so that their threads wait for it.
TEST(PiecePool, AScanWaitingForRoomIsEndedByTheInterrupt) {
  testing_support::Deadline deadline(std::chrono::seconds(30),
                                     "PiecePool scan waiting for room under an interrupt");
  constexpr std::int64_t kMiB = 1 << 20;
  struct Case {
    std::int64_t piece;
    int pieces;
    int held;  // the piece whose first read is held; those below it are written
    int most;  // the pieces the scan hands over before it waits
  } cases[] = {
      {kMiB, 200, 1, 64},
      {kMiB, 200, 2, 65},
      {32 * kMiB, 8, 1, 3},
  };
  for (const Case& c : cases) {
    const std::string what =
        std::to_string(c.piece) + "-byte pieces, piece " + std::to_string(c.held) + " held";
    SCOPED_TRACE(what);
    dos::MemEnv env;
    for (int k = c.held + 1; k <= c.pieces; ++k) env.put(piece_name("M", k), "old");
    dos::StringConsole console;
    chunker::Run run{env, console, kMinBlockBytes, 2};
    HeldInput input(c.pieces * c.piece, {{(c.held - 1) * c.piece, c.held * c.piece}});
    WrittenPieces written;
    dos::OutputFile first(env);  // piece 001, which the caller commits
    std::atomic<int> added{0};
    bool refused = false;
    {
      const std::string name = "M.DAT", base = "M";
      PiecePool pool(run, input, name, base, name, first, nullptr, written, 2, kMinBlockBytes / 4);
      std::thread scan([&] {
        for (int k = 0; k < c.pieces; ++k) {
          if (!pool.add(k * c.piece, (k + 1) * c.piece)) {
            refused = true;
            return;
          }
          ++added;
        }
      });
      input.wait_held(1);
      // The pieces below the held one are written meanwhile, which makes
      // room: the count is taken once it has held for a while.
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (added != c.most && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      EXPECT_EQ(added, c.most);
      env.interrupt();
      input.let_go((c.held - 1) * c.piece);
      scan.join();
      EXPECT_FALSE(pool.finish());
    }
    EXPECT_TRUE(refused);
    // The held piece and those below it were opened, and said so.
    std::string said;
    for (int k = 1; k <= c.held; ++k) said += "creating " + piece_name("M", k) + "...\n";
    EXPECT_EQ(console.out_text(), said);
    first.abandon();
    written.remove_all(env);
    EXPECT_EQ(env.files().size(), static_cast<std::size_t>(c.pieces - c.held));
  }
}

TEST(PiecePool, ThreadsFromTheCoresOrTheVariable) {
  struct Case {
    const char* variable;
    unsigned cores;
    int threads;
  } cases[] = {
      // Two cores take the one pass: its writes already run beside it.
      {nullptr, 0, 1},  {nullptr, 1, 1}, {nullptr, 2, 1}, {nullptr, 3, 3}, {nullptr, 4, 4},
      {nullptr, 64, 4}, {"1", 64, 1},    {"8", 2, 8},     {"3", 1, 3},     {"0", 8, 4},
      {"9", 8, 4},      {"12", 8, 4},    {"", 2, 1},      {" 2", 8, 4},    {"2x", 1, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(thread_count(c.variable, c.cores), c.threads)
        << (c.variable ? c.variable : "(unset)") << " " << c.cores;
  }
}

}  // namespace
}  // namespace chunker
