#ifndef SETTINGS_TEST_SUPPORT_H
#define SETTINGS_TEST_SUPPORT_H
// The two stack allocators a parse gives the settings model, set up per test
// inside an allocation check that must come out clean.
#include <gtest/gtest.h>

#include "torvex_memory.h"
#include "torvex_requester.h"
#include "torvex_stack_allocator.h"

struct settings_allocators_fixture : ::testing::Test {
  void SetUp() override {
    Check = BeginAllocationCheck();
    StackInitialize(&Requesters, sizeof(requester), RequesterUnitsPerBlock);
    StackInitialize(&Settings, sizeof(requester_setting), SettingUnitsPerBlock);
  }
  void TearDown() override {
    StackCleanUp(&Requesters);
    StackCleanUp(&Settings);
    EXPECT_TRUE(EndAllocationCheck(Check));
  }

  void *Check = nullptr;
  stack_allocator Requesters;
  stack_allocator Settings;
};

#endif
