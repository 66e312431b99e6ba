#include <gtest/gtest.h>

#include "emulator/printer_model.h"

namespace {

TEST(PrinterModel, FactorySettingsLength) { EXPECT_EQ(emulator::kFactorySettings.size(), 706u); }

}  // namespace
