// A scratch folder per test, removed afterwards.
#pragma once

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/profile.h"
#include "support/scratch_folder.h"

namespace protocol_test {

class FileTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = scratch_.emplace("protocol_test").path(); }
  void TearDown() override { scratch_.reset(); }

  std::filesystem::path Write(const std::string& name, const std::string& bytes) {
    const std::filesystem::path file = dir_ / name;
    // Binary mode keeps line ends as given. The temporary stream closes at the end of this
    // statement, so the bytes are written out before the path is returned.
    std::ofstream(file, std::ios::binary) << bytes;
    return file;
  }
  std::string Read(const std::filesystem::path& file) { return platform::ReadFile(file).value(); }

  // Optional, so the folder is made in SetUp and released in TearDown.
  std::optional<testing_support::ScratchFolder> scratch_;
  std::filesystem::path dir_;
};

}  // namespace protocol_test
