// The state file is written like every other file of the tools: a symlink
// to it stays a link and its target gets the state, and the mode stays.
#include "emulator/state_file.h"

#include <filesystem>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "emulator/printer_model.h"
#include "support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;

TEST(StateFile, SaveReplacesTheLinkedFileAndKeepsItsMode) {
  testing_support::ScratchFolder folder("state");
  const fs::path target = folder.Write("kept/state.json", "{}\n");
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
  const fs::path link = folder / "state.json";
  fs::create_symlink(target, link);

  emulator::PrinterModel model;
  model.SetCounter(1, 777);
  ASSERT_TRUE(emulator::SaveState(model, link.string()));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(nlohmann::json::parse(folder.Read("kept/state.json"))["counters"][0], 777);
  // Nothing but the state is left in either folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder / "kept"), fs::directory_iterator()), 1);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 2);

  emulator::PrinterModel loaded;
  ASSERT_TRUE(emulator::LoadState(loaded, link.string()));
  EXPECT_EQ(loaded.Counters()[0], 777);
}

}  // namespace
