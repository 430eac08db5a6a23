// The outcome table is the one place outcomes are named; the README's table
// for scripts must name exactly those.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <string>

#include "repair/commands.h"

namespace {

TEST(OutcomeTable, EveryOutcomeHasItsOwnNameAndAnAccount) {
  // With a set for each kind, a name must be unique among the run outcomes and among the restore
  // outcomes, but the two kinds may share one.
  std::set<std::string> run, restore;
  for (RunOutcome o : AllRunOutcomes()) {
    // insert gives false in second when the name is already there, which is how a duplicate is
    // caught.
    EXPECT_TRUE(run.insert(Describe(o).name).second) << Describe(o).name;
    EXPECT_STRNE(Describe(o).detail, "");
  }
  for (RestoreOutcome o : AllRestoreOutcomes()) {
    EXPECT_TRUE(restore.insert(Describe(o).name).second) << Describe(o).name;
    EXPECT_STRNE(Describe(o).detail, "");
  }
  // Ending well is what the exit status reads.
  EXPECT_TRUE(Describe(RunOutcome::Added).endedWell);
  EXPECT_TRUE(Describe(RunOutcome::AlreadyCorrect).endedWell);
  EXPECT_FALSE(Describe(RunOutcome::NoRoom).endedWell);
  EXPECT_FALSE(Describe(RestoreOutcome::Cancelled).endedWell);
}

TEST(OutcomeTable, TheReadmeNamesExactlyTheOutcomes) {
  std::ifstream in(VANTROLISCA_README);
  ASSERT_TRUE(in) << VANTROLISCA_README;
  std::set<std::string> named;
  bool inTable = false;
  const std::regex word("`([a-z_]+)`");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("| outcome (`--json` `outcome`)", 0) == 0) {
      inTable = true;
      continue;
    }
    if (!inTable) continue;
    // The first line that does not start with a bar ends the table, so later tables are not read.
    if (line.rfind("|", 0) != 0) break;
    // Cuts the row at its second bar, so backquoted words in the other columns are not taken for
    // outcomes; several names in the first cell all count.
    const std::string first = line.substr(0, line.find('|', 1));
    for (std::sregex_iterator m(first.begin(), first.end(), word), end; m != end; ++m) named.insert((*m)[1]);
  }
  std::set<std::string> names{"is_directory"};
  // NoFileName is passed over here because its name is put in by hand below.
  for (RunOutcome o : AllRunOutcomes())
    if (o != RunOutcome::NoFileName) names.insert(Describe(o).name);
  for (RestoreOutcome o : AllRestoreOutcomes()) names.insert(Describe(o).name);
  names.insert("no_file_name");
  names.insert("skipped_backup");  // the command line's own, as is is_directory
  // Equal sets fail both ways: on an outcome the README leaves out and on a name it has too many.
  EXPECT_EQ(named, names);
}

}  // namespace
