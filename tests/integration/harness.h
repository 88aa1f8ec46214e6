#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace harness {

// A private HOME with its XDG folders; removed again at the end of the test.
class TempHome {
 public:
  TempHome();
  ~TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::filesystem::path& home() const { return home_; }
  std::filesystem::path data_home() const { return home_ / ".local/share"; }
  // The environment of a child: only what the host needs, pointed inside HOME.
  std::vector<std::string> environment(bool with_display = true) const;

 private:
  std::filesystem::path root_;
  std::filesystem::path home_;
};

struct ExitStatus {
  bool exited = false;  // false: still running at the deadline, then killed
  int code = -1;
  std::string out;
  std::string err;
};

// A child process with captured standard output and error.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::vector<std::string>& env);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  // Waits for the end; kills the child at the deadline.
  ExitStatus wait(std::chrono::seconds timeout = std::chrono::seconds(60));
  // Output gathered so far (reads what is available without blocking).
  const std::string& output_so_far();

 private:
  void drain(int timeout_ms);
  pid_t pid_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  std::string out_;
  std::string err_;
  bool reaped_ = false;
  int status_ = 0;
};

// The fake agent service (tests/fake-service) as a node process on
// 127.0.0.1; its URL is the first line it prints. Stopped with the test.
class FakeService {
 public:
  explicit FakeService(const TempHome& home, const std::vector<std::string>& args = {});
  const std::string& url() const { return url_; }

 private:
  Child child_;
  std::string url_;
};

// The X display of the test session.
class Display {
 public:
  Display();
  ~Display();
  ::Display* get() const { return display_; }
  std::optional<Window> wait_for_window(const std::string& title, std::chrono::seconds timeout);
  XWindowAttributes attributes(Window window);
  std::optional<XSizeHints> normal_hints(Window window);
  void request_close(Window window);  // as a window manager does: WM_DELETE_WINDOW
  // A round trip through the program that owns `window`, as a window manager
  // pings it (_NET_WM_PING): its toolkit answers once it has read the ping,
  // after all it asked of the X server before, so whatever windows it had
  // shown by then are on the server when this returns true.
  bool ping(Window window, std::chrono::seconds timeout);

 private:
  ::Display* display_ = nullptr;
};

// Runs host_probe with the script and returns the probe's JSON answer text.
struct ProbeResult {
  ExitStatus status;
  std::optional<std::string> json;
  std::string error;
};
ProbeResult run_probe(const TempHome& home, const std::string& script,
                      std::chrono::seconds timeout = std::chrono::seconds(60));

}  // namespace harness
