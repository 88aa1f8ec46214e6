/*
 * Provides what the real-host tests run on: a throwaway HOME, child processes with captured
 * output, the fake service, the X display, and one-shot probe runs. TempHome supplies the folders
 * and a minimal environment for every child. Child forks and execs a program and gathers its
 * stdout and stderr through non-blocking pipes; its strings grow only when drain runs, which
 * happens inside output_so_far and wait. FakeService and run_probe are both built on Child: the
 * first reads its URL from the service's first output line, the second waits for the probe to exit
 * and picks its answer out of stdout.
 */
#include "harness.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace harness {

namespace fs = std::filesystem;

// mkdtemp replaces the XXXXXX in the string's own buffer, so pattern then names the created
// folder; HOME is a subfolder, which leaves room beside it under root_ for files such as
// run_probe's script.
TempHome::TempHome() {
  std::string pattern = (fs::temp_directory_path() / "morvane-it-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
  home_ = root_ / "home";
  for (const char* sub : {".local/share", ".config", ".cache", "runtime"}) fs::create_directories(home_ / sub);
  // The runtime folder is set to owner-only access (0700), replacing whatever mode
  // create_directories gave it, since that variable's folder is expected to be private to its
  // user.
  fs::permissions(home_ / "runtime", fs::perms::owner_all, fs::perm_options::replace);
}

// The error_code overload keeps a failed removal from throwing out of the destructor.
TempHome::~TempHome() {
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

// The environment is built from nothing rather than inherited; only the session bus address and X
// authority are carried over, and only when set. FakeService passes false, so node gets no
// DISPLAY.
std::vector<std::string> TempHome::environment(bool with_display) const {
  std::vector<std::string> env{
      "HOME=" + home_.string(),
      "XDG_DATA_HOME=" + (home_ / ".local/share").string(),
      "XDG_CONFIG_HOME=" + (home_ / ".config").string(),
      "XDG_CACHE_HOME=" + (home_ / ".cache").string(),
      "XDG_RUNTIME_DIR=" + (home_ / "runtime").string(),
      "PATH=/usr/local/bin:/usr/bin:/bin",
      "LANG=C.UTF-8",
      "GDK_BACKEND=x11",
      "NO_AT_BRIDGE=1",
      // Software rendering: the test machines have no GPU.
      "WEBKIT_DISABLE_COMPOSITING_MODE=1",
      "LIBGL_ALWAYS_SOFTWARE=1",
  };
  for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "XAUTHORITY"}) {
    if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
  }
  if (with_display) {
    if (const char* display = std::getenv("DISPLAY")) env.push_back(std::string("DISPLAY=") + display);
  }
  return env;
}

Child::Child(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  int out_pipe[2];
  int err_pipe[2];
  // O_CLOEXEC keeps the pipe ends out of the executed program; dup2 gives the new stdout and
  // stderr descriptors no such flag, so those two survive execve.
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    dup2(out_pipe[1], STDOUT_FILENO);
    dup2(err_pipe[1], STDERR_FILENO);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    // execve does no PATH search, so argv[0] must be a full path; if it fails, the child exits
    // with 127, which wait then reports as its code.
    execve(args[0], args.data(), envp.data());
    _exit(127);
  }
  // The parent closes its copies of the write ends, so the read ends report hang-up once the child
  // and its descendants have closed theirs.
  close(out_pipe[1]);
  close(err_pipe[1]);
  out_fd_ = out_pipe[0];
  err_fd_ = err_pipe[0];
  // Non-blocking reads let drain read until a pipe is empty and stop there instead of hanging.
  fcntl(out_fd_, F_SETFL, O_NONBLOCK);
  fcntl(err_fd_, F_SETFL, O_NONBLOCK);
}

// A child that was never reaped is killed and waited for, so no running process or zombie outlives
// the object.
Child::~Child() {
  if (!reaped_ && pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (out_fd_ >= 0) close(out_fd_);
  if (err_fd_ >= 0) close(err_fd_);
}

// Waits up to timeout_ms for either pipe (0 only checks), then reads each ready pipe until read
// returns 0 or fails with nothing left. POLLHUP counts as ready so the last output after the child
// exits is still read. A timeout or poll error reads nothing.
void Child::drain(int timeout_ms) {
  pollfd fds[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
  if (poll(fds, 2, timeout_ms) <= 0) return;
  char buffer[8192];
  for (int i = 0; i < 2; ++i) {
    if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
    ssize_t n;
    while ((n = read(fds[i].fd, buffer, sizeof buffer)) > 0) (i == 0 ? out_ : err_).append(buffer, n);
  }
}

// Returns stdout only; stderr is gathered by the same drain but surfaces through wait.
const std::string& Child::output_so_far() {
  drain(0);
  return out_;
}

// Each round drains for up to 50 ms and then checks for exit without blocking. Draining while
// waiting keeps a full pipe from stalling the child. Past the deadline the child is killed and the
// result keeps exited false and code -1.
ExitStatus Child::wait(std::chrono::seconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  ExitStatus result;
  while (!reaped_) {
    drain(50);
    if (waitpid(pid_, &status_, WNOHANG) == pid_) {
      reaped_ = true;
      break;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status_, 0);
      reaped_ = true;
      drain(100);
      result.out = out_;
      result.err = err_;
      return result;
    }
  }
  // A last drain picks up output written just before the exit.
  drain(100);
  result.exited = WIFEXITED(status_);
  // A child ended by a signal reports code -1.
  result.code = WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
  result.out = out_;
  result.err = err_;
  return result;
}

namespace {

std::vector<std::string> fake_service_command(const std::vector<std::string>& args) {
  // The service runs under node, found by env on the child's PATH, because Child needs a full path
  // to execute.
  std::vector<std::string> argv{"/usr/bin/env", "node", INTEGRATION_SOURCE_DIR "/../fake-service/cli.js"};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

}  // namespace

// Polls the service's output for up to 30 s. The text before the first newline becomes the URL. If
// no newline comes, url_ stays empty, which is what the tests check. The process runs either way
// and is killed with child_ when the object is destroyed.
FakeService::FakeService(const TempHome& home, const std::vector<std::string>& args)
    : child_(fake_service_command(args), home.environment(/*with_display=*/false)) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    const std::string& out = child_.output_so_far();
    const std::size_t end = out.find('\n');
    if (end != std::string::npos) {
      url_ = out.substr(0, end);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// A null name opens the display named by this process's DISPLAY; failing to open it throws.
Display::Display() {
  display_ = XOpenDisplay(nullptr);
  if (!display_) throw std::runtime_error("no X display");
}

Display::~Display() {
  if (display_) XCloseDisplay(display_);
}

namespace {

// Searches depth-first from window, itself first, and returns the first window whose WM_NAME
// equals title exactly. Windows that fail XQueryTree are skipped, so a window destroyed mid-search
// does not end the walk.
std::optional<Window> find_titled(::Display* display, Window window, const std::string& title) {
  char* name = nullptr;
  if (XFetchName(display, window, &name) && name) {
    const bool match = title == name;
    XFree(name);
    if (match) return window;
  }
  Window root_return;
  Window parent;
  Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, window, &root_return, &parent, &children, &count)) return std::nullopt;
  std::optional<Window> found;
  for (unsigned i = 0; i < count && !found; ++i) found = find_titled(display, children[i], title);
  if (children) XFree(children);
  return found;
}

}  // namespace

// A matching window counts only once it is mapped and viewable, so a window that exists but is not
// yet shown keeps the poll going, rechecked every 100 ms.
std::optional<Window> Display::wait_for_window(const std::string& title, std::chrono::seconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (auto window = find_titled(display_, DefaultRootWindow(display_), title)) {
      XWindowAttributes attributes;
      if (XGetWindowAttributes(display_, *window, &attributes) && attributes.map_state == IsViewable) return window;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return std::nullopt;
}

// Zero-initialized, so a failed query returns all-zero attributes rather than garbage.
XWindowAttributes Display::attributes(Window window) {
  XWindowAttributes attributes{};
  XGetWindowAttributes(display_, window, &attributes);
  return attributes;
}

// nullopt when the window has no WM_NORMAL_HINTS property.
std::optional<XSizeHints> Display::normal_hints(Window window) {
  XSizeHints hints{};
  long supplied = 0;
  if (!XGetWMNormalHints(display_, window, &hints, &supplied)) return std::nullopt;
  return hints;
}

// Sent straight to the window with an empty event mask, which delivers it to the window's owner;
// XFlush puts it on the wire before returning.
void Display::request_close(Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display_, window, False, NoEventMask, &event);
  XFlush(display_);
}

// The toolkit sends its reply to the root window. Adding SubstructureNotifyMask to this
// connection's root mask lets the reply reach this connection, and the old mask is restored at the
// end. Each call takes a new stamp, so a late reply to an earlier ping is not taken for this one.
// Any other events read while waiting are dropped.
bool Display::ping(Window window, std::chrono::seconds timeout) {
  const Window root = DefaultRootWindow(display_);
  const Atom protocols = XInternAtom(display_, "WM_PROTOCOLS", False);
  const Atom ping = XInternAtom(display_, "_NET_WM_PING", False);
  // The answer goes to the root window for whoever listens to its substructure.
  XWindowAttributes root_attributes{};
  XGetWindowAttributes(display_, root, &root_attributes);
  XSelectInput(display_, root, root_attributes.your_event_mask | SubstructureNotifyMask);
  static long stamp = 0;
  const long mine = ++stamp;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = protocols;
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(ping);
  event.xclient.data.l[1] = mine;
  event.xclient.data.l[2] = static_cast<long>(window);
  XSendEvent(display_, window, False, NoEventMask, &event);
  XFlush(display_);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  bool answered = false;
  while (!answered && std::chrono::steady_clock::now() < deadline) {
    // With nothing queued, waits up to 100 ms on the connection's socket and loops back, so the
    // deadline is rechecked at least that often.
    if (!XPending(display_)) {
      pollfd connection{ConnectionNumber(display_), POLLIN, 0};
      poll(&connection, 1, 100);
      continue;
    }
    XEvent got;
    XNextEvent(display_, &got);
    answered = got.type == ClientMessage && got.xclient.message_type == protocols &&
               static_cast<Atom>(got.xclient.data.l[0]) == ping && got.xclient.data.l[1] == mine &&
               static_cast<Window>(got.xclient.data.l[2]) == window;
  }
  XSelectInput(display_, root, root_attributes.your_event_mask);
  return answered;
}

// The script goes beside HOME, under the TempHome's root, and is removed with it.
ProbeResult run_probe(const TempHome& home, const std::string& script, std::chrono::seconds timeout) {
  const fs::path file = home.home() / ".." / ("probe-" + std::to_string(getpid()) + ".js");
  // The temporary stream is flushed and closed at the end of this statement, before the probe
  // starts and reads the file.
  std::ofstream(file) << script;
  Child child({HOST_PROBE_EXE, file.string()}, home.environment());
  ProbeResult result;
  result.status = child.wait(timeout);
  // Scans stdout line by line; the last PROBE line wins. A PROBE-ERROR line does not match the
  // PROBE prefix, because the sixth character differs, and 6 and 12 are the two prefixes' lengths.
  for (std::size_t start = 0; start < result.status.out.size();) {
    std::size_t end = result.status.out.find('\n', start);
    if (end == std::string::npos) end = result.status.out.size();
    const std::string line = result.status.out.substr(start, end - start);
    if (line.rfind("PROBE ", 0) == 0) result.json = line.substr(6);
    if (line.rfind("PROBE-ERROR ", 0) == 0) result.error = line.substr(12);
    start = end + 1;
  }
  return result;
}

}  // namespace harness
