/*
 * Runs a factory through create_context_on_thread and, from inside the factory, records the thread
 * name that pthread reports.
 */
#include "context_thread.h"

#include <gtest/gtest.h>
#include <pthread.h>

namespace {

TEST(ContextThread, CarriesItsNameWithinTheSystemLimit) {
  std::string name;
  const morvane::EmbeddedAssetTable assets{};
  const morvane::ContextFactory factory = [&](const morvane::EmbeddedAssetTable&) {
    char buffer[64] = {};
    pthread_getname_np(pthread_self(), buffer, sizeof buffer);
    name = buffer;
    return morvane::AppContext{};
  };
  const morvane::ContextThreadResult result = morvane::create_context_on_thread(assets, factory);
  ASSERT_TRUE(result.context) << result.failure;
  // "ctx-creation" has 12 characters, under the 15 that Linux keeps of a thread name.
  EXPECT_EQ(name, "ctx-creation");
}

}  // namespace
