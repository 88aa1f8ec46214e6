/*
 * Tests how the host picks software painting. has_render_node looks in a device folder for a
 * render node it can open, and choose_painting sets the CPU-painting variable to 1 when none is
 * found and the variable is unset. paints_on_cpu reads that variable back. The fixture saves and
 * clears the variable around each test, so the process environment is restored afterwards.
 */
#include "painting.h"

#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "temp_folder.h"

namespace {

namespace fs = std::filesystem;
using morvane::choose_painting;
using morvane::has_render_node;
using morvane::k_cpu_painting_variable;
using morvane::paints_on_cpu;

class Painting : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(temp_.path().empty());
    dir_ = temp_.path().string();
    const char* old = g_getenv(k_cpu_painting_variable);
    if (old) saved_ = old;
    had_ = old != nullptr;
    g_unsetenv(k_cpu_painting_variable);
  }
  void TearDown() override {
    if (had_)
      g_setenv(k_cpu_painting_variable, saved_.c_str(), TRUE);
    else
      g_unsetenv(k_cpu_painting_variable);
  }
  // Creates an empty file with the given mode; the chmod afterwards sets the mode exactly, because
  // the mode given to open is reduced by the process umask.
  void touch(const std::string& name, mode_t mode = 0666) {
    const int fd = open((dir_ + "/" + name).c_str(), O_CREAT | O_WRONLY, mode);
    ASSERT_GE(fd, 0);
    close(fd);
    chmod((dir_ + "/" + name).c_str(), mode);
  }
  TempFolder temp_{"painting"};
  std::string dir_;
  std::string saved_;
  bool had_ = false;
};

TEST_F(Painting, OnlyAnOpenableRenderNodeCounts) {
  EXPECT_FALSE(has_render_node(dir_ + "/missing"));
  EXPECT_FALSE(has_render_node(dir_));
  // A display node alone is not for rendering.
  touch("card0");
  EXPECT_FALSE(has_render_node(dir_));
  touch("renderD128");
  EXPECT_TRUE(has_render_node(dir_));
}

TEST_F(Painting, CpuPaintingOnlyWithoutARenderNode) {
  choose_painting(dir_);
  ASSERT_NE(g_getenv(k_cpu_painting_variable), nullptr);
  EXPECT_STREQ(g_getenv(k_cpu_painting_variable), "1");

  g_unsetenv(k_cpu_painting_variable);
  touch("renderD128");
  choose_painting(dir_);
  EXPECT_EQ(g_getenv(k_cpu_painting_variable), nullptr);
}

TEST_F(Painting, TheUsersOwnSettingStands) {
  g_setenv(k_cpu_painting_variable, "0", TRUE);
  choose_painting(dir_);
  EXPECT_STREQ(g_getenv(k_cpu_painting_variable), "0");
}

TEST_F(Painting, OnlyAnyValueButZeroPaintsOnTheCpu) {
  EXPECT_FALSE(paints_on_cpu());
  const struct {
    const char* value;
    bool cpu;
  } cases[] = {{"1", true}, {"0", false}, {"", true}, {"yes", true}};
  for (const auto& c : cases) {
    g_setenv(k_cpu_painting_variable, c.value, TRUE);
    EXPECT_EQ(paints_on_cpu(), c.cpu) << '"' << c.value << '"';
  }
}

}  // namespace
