/*
 * Runs create_temp_beside against an in-memory file system, checking which number it settles on,
 * which directory or drive prefix it keeps, and when it gives up.
 */
#include "mcvt/temp_file.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "dos/mem_env.h"

namespace mcvt {
namespace {

TEST(CreateTempBeside, TakesTheFirstFreeNameInTheTargetsDirectory) {
  dos::MemEnv env;
  env.put("dir/MCVT0000.TMP", "someone's");
  // The lower-case name takes number 0001 as well, since names match here whatever their case; the
  // search therefore lands on 0002.
  env.put("dir/mcvt0001.tmp", "someone else's");
  auto temp = create_temp_beside(env, "dir/x.m");
  ASSERT_TRUE(temp);
  EXPECT_EQ(temp->name, "dir/MCVT0002.TMP");
  EXPECT_TRUE(temp->file->write("new", 3));
  EXPECT_TRUE(temp->file->close());
  EXPECT_EQ(env.get("dir/MCVT0000.TMP"), "someone's");
  EXPECT_EQ(env.get("dir/mcvt0001.tmp"), "someone else's");
  EXPECT_EQ(env.get("dir/MCVT0002.TMP"), "new");

  auto here = create_temp_beside(env, "x.m");
  ASSERT_TRUE(here);
  EXPECT_EQ(here->name, "MCVT0000.TMP");
  auto drive = create_temp_beside(env, "c:x.m");
  ASSERT_TRUE(drive);
  EXPECT_EQ(drive->name, "c:MCVT0000.TMP");
}

TEST(CreateTempBeside, GivesUpWhenTheDirectoryTakesNoFile) {
  dos::MemEnv env;
  // A directory in the way: the name exists but can never be created.
  for (int n = 0; n <= 9999; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "full/MCVT%04d.TMP", n);
    env.add_directory(name);
  }
  // With every name taken, the search runs through all 10,000 numbers before returning nothing.
  EXPECT_FALSE(create_temp_beside(env, "full/x.m"));
}

}  // namespace
}  // namespace mcvt
