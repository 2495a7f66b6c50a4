#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "chunker/chunker.h"
#include "dos/mem_env.h"

namespace chunker {
namespace {

TEST(PieceName, PiecesLieBesideTheirFile) {
  struct Case {
    const char* file;
    const char* piece7;
  } cases[] = {
      {"MAMMOTH.DAT", "MAMMOTH.007"},
      {"MAMMOTH.TXT", "MAMMOTH.007"},
      {"MAMMOTH", "MAMMOTH.007"},
      {"VERYLONGNAME.TXT", "VERYLONG.007"},
      {"C:\\DOCS\\MAMMOTH.DAT", "C:\\DOCS\\MAMMOTH.007"},
      {"  sub/dir.x/notes", "sub/dir.x/notes.007"},
      {"../up.txt", "../up.007"},
      // Cut before a UTF-8 character that would not fit whole.
      {"na\xC3\xAFvet\xC3\xA9.txt", "na\xC3\xAFvet.007"},
  };
  for (const auto& c : cases) EXPECT_EQ(piece_name(base_path(c.file), 7), c.piece7) << c.file;
  EXPECT_EQ(piece_name("A", 1), "A.001");
  EXPECT_EQ(piece_name("A", 999), "A.999");
  // No length limit cuts the directory: the pieces stay beside the file.
  std::string dir = std::string(200, 'd') + "/" + std::string(100, 'e') + "/";
  EXPECT_EQ(piece_name(base_path(dir + "BIG.TXT"), 1), dir + "BIG.001");
}

TEST(PieceName, FilesNamedLikeTheirOwnPieces) {
  dos::MemEnv env;
  env.put("MAMMOTH.005", "");
  struct Case {
    const char* name;
    bool own;
  } cases[] = {
      {"MAMMOTH.005", true},       {"mammoth.005", true}, {"dir/M.999", true},
      {"MAMMOTH.001", true},       {"M.010", true},       {"M.100", true},
      {"MAMMOTH.000", false},      {"MAMMOTH.05", false}, {"MAMMOTH.0050", false},
      {"VERYLONGNAME.001", false},  // its pieces are VERYLONG.001 and so on
      {"MAMMOTH.DAT", false},      {"M.1a3", false},      {"MAMMOTH", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_own_piece(env, c.name), c.own) << c.name;
}

// The pieces of a base name, found the same by a listing of the directory
// as by a lookup of each number: three digits from 001 to 999 and nothing
// else, a file beside them that is no piece of theirs included.
TEST(PieceName, EntriesByListingAndByLookup) {
  for (bool listing : {false, true}) {
    SCOPED_TRACE(listing ? "listed" : "looked up");
    dos::MemEnv env;
    for (const char* name : {"BIG.TXT", "BIG.002", "BIG.003", "BIG.A01", "BIG.0X4", "BIG.0005",
                             "BIG.000", "BIGGER.006", "BIG.999"}) {
      env.put(name, "x");
    }
    env.add_directory("BIG.007");
    env.set_listing(listing);
    auto entries = [&](int from) {
      std::vector<std::pair<int, bool>> out;
      for (const PieceEntry& e : piece_entries(env, "BIG", from, true)) {
        out.emplace_back(e.number, e.readable);
      }
      return out;
    };
    using Entries = std::vector<std::pair<int, bool>>;
    EXPECT_EQ(entries(1), (Entries{{2, true}, {3, true}, {7, false}, {999, true}}));
    EXPECT_EQ(entries(4), (Entries{{7, false}, {999, true}}));
  }
}

}  // namespace
}  // namespace chunker
