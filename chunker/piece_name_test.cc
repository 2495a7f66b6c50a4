#include <gtest/gtest.h>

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

}  // namespace
}  // namespace chunker
