#include "web_process_watch.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each case: a run's story, 'd' a death of the web process and 'l' the page
// loaded; then the death at which the watch gives up (from 1), or 0 for none.
struct Story {
  std::string events;
  int gives_up_at;
};

TEST(CrashLoop, OnlyDeathsBeforeTheLoadInARowAreALoop) {
  const Story stories[] = {
      {"lddd", 3},      // three deaths with no load between them
      {"ddd", 3},       // also before the first load
      {"ldldldld", 0},  // each restart loaded its page again, however soon it died
      {"ldldd", 0},     // two in a row are not three
      {"lddlddd", 5},
  };
  for (const Story& story : stories) {
    morvane::CrashLoop loop;
    int deaths = 0;
    int gave_up_at = 0;
    for (char event : story.events) {
      if (event == 'l') {
        loop.page_loaded();
        continue;
      }
      ++deaths;
      if (loop.died() && gave_up_at == 0) gave_up_at = deaths;
    }
    EXPECT_EQ(gave_up_at, story.gives_up_at) << story.events;
  }
}

}  // namespace
