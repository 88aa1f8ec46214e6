/*
 * Runs probe scripts in the real host's page and gives the tests ways to watch what the host does.
 * A script gets a HOME constant prepended and runs to completion through probe_json, or stays
 * alive in RunningProbe, whose output the test polls while it drives the X display with xdotool
 * via run_tool and finds windows with windows_titled. install_url_handler makes a shell script the
 * default handler of four URL schemes, so launches can be read back with lines_of. FakeBusService
 * and LoopbackListener each serve from their own thread and record what reaches them.
 */
#pragma once

// Helpers of the host-call integration tests: probe scripts run in the page
// of the real host, and small D-Bus services on the test's private bus.

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"

namespace host_calls {

namespace fs = std::filesystem;

// The page's view of HOME, for scripts: `const HOME = "...";`.
inline std::string with_home(const harness::TempHome& home, const std::string& body) {
  // dump quotes and escapes the path, so any path becomes a valid script string literal; a quote
  // inside it comes out as \".
  return "const HOME = " + nlohmann::json(home.home().string()).dump() + ";\n" + body;
}

// Runs the probe and parses its answer; fails the test when there is none.
inline nlohmann::json probe_json(const harness::TempHome& home, const std::string& body,
                                 harness::ExitStatus* status = nullptr) {
  harness::ProbeResult result = harness::run_probe(home, with_home(home, body));
  // The status is copied out even when no answer came, so a caller can still read the exit.
  if (status) *status = result.status;
  if (!result.json) {
    ADD_FAILURE() << "no probe answer: " << result.error << "\nstderr:\n" << result.status.err;
    return nullptr;
  }
  // parse throws on malformed text, and the exception fails the test.
  return nlohmann::json::parse(*result.json);
}

// A probe that keeps running while the test drives the desktop.
class RunningProbe {
 public:
  RunningProbe(const harness::TempHome& home, const std::string& body, bool keep_open = false,
               const std::vector<std::string>& extra_env = {}) {
    // The script goes beside the home directory under a fixed name, so each construction
    // overwrites the previous file.
    const fs::path file = home.home() / ".." / "running-probe.js";
    // The temporary stream is flushed and closed at the end of this statement, before the child
    // that reads it is started.
    std::ofstream(file) << with_home(home, body);
    std::vector<std::string> argv{HOST_PROBE_EXE, file.string()};
    if (keep_open) argv.push_back("--keep-open");
    std::vector<std::string> env = home.environment();
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    child_ = std::make_unique<harness::Child>(argv, env);
  }

  // The probe's JSON answer once it is printed.
  std::optional<nlohmann::json> answer(std::chrono::seconds timeout) {
    // Polls every 50 ms for the first PROBE marker anywhere in the output and parses it only once
    // its line has ended, so a half-written answer is never parsed; for PROBE {"a":1} followed by
    // a newline it returns {"a":1}.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      const std::string& out = child_->output_so_far();
      const std::size_t at = out.find("PROBE ");
      if (at != std::string::npos) {
        const std::size_t end = out.find('\n', at);
        if (end != std::string::npos) return nlohmann::json::parse(out.substr(at + 6, end - at - 6));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
  }

  // The rest of the index-th line (from 0) that starts with the prefix, once it is printed.
  std::optional<std::string> line(const std::string& prefix, std::chrono::seconds timeout, std::size_t index = 0) {
    // Only complete lines are scanned. The post-increment compares the count of earlier matches,
    // and && leaves it untouched for lines without the prefix. With prefix X, lines X a, Y, X b
    // and index 1, it returns b.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      const std::string& out = child_->output_so_far();
      std::size_t seen = 0;
      for (std::size_t at = 0; at < out.size();) {
        const std::size_t end = out.find('\n', at);
        if (end == std::string::npos) break;
        if (out.compare(at, prefix.size(), prefix) == 0 && seen++ == index) {
          return out.substr(at + prefix.size(), end - at - prefix.size());
        }
        at = end + 1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
  }

  harness::Child& child() { return *child_; }

 private:
  std::unique_ptr<harness::Child> child_;
};

// Runs a program to its end (xdotool, say) and returns its exit code.
inline int run_tool(const std::vector<std::string>& argv) {
  // Only DISPLAY, XAUTHORITY and PATH are passed on, each only if it is set for the test, and the
  // wait is bounded at 30 seconds.
  std::vector<std::string> env;
  for (const char* name : {"DISPLAY", "XAUTHORITY", "PATH"}) {
    if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
  }
  harness::Child tool(argv, env);
  return tool.wait(std::chrono::seconds(30)).code;
}

// A D-Bus object owned under a well-known name on the session bus, served on
// its own thread; it records every method call.
class FakeBusService {
 public:
  // One handled call as recorded; despite the field note, args holds the whole parameter tuple
  // printed as a single JSON string.
  struct Call {
    std::string method;
    nlohmann::json args;                // the parameters as printed by GVariant, one text each
    std::vector<std::string> texts;     // string and string-array parameters, flattened
    std::vector<std::string> fd_paths;  // what the passed file descriptors name
  };
  using Reply = std::function<GVariant*(const std::string& method, GVariant* parameters)>;

  // Starts the service thread and waits up to 10 seconds for serve to flag readiness. serve flags
  // it after registering and asking for the name, whether or not either worked, so owned() is
  // settled once construction returns in time.
  FakeBusService(std::string name, std::string path, std::string xml, Reply reply)
      : name_(std::move(name)), path_(std::move(path)), xml_(std::move(xml)), reply_(std::move(reply)) {
    thread_ = std::thread([this] { serve(); });
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(10), [this] { return ready_; });
  }

  ~FakeBusService() {
    if (loop_) g_main_loop_quit(loop_);
    thread_.join();
  }

  // True only when the bus answered the name request with code 1.
  bool owned() const { return owned_; }

  // Rechecks the recorded calls each time one is added and returns the latest call of that method,
  // or nothing when the timeout passes first.
  std::optional<Call> wait_for(const std::string& method, std::chrono::seconds timeout) {
    std::unique_lock lock(mutex_);
    std::optional<Call> found;
    changed_.wait_for(lock, timeout, [&] {
      for (const Call& call : calls_) {
        if (call.method == method) found = call;
      }
      return found.has_value();
    });
    return found;
  }

  std::vector<Call> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  // Walks containers depth-first and keeps only string values: for ("a", ["b", "c"], 5) the texts
  // are a, b, c. Object paths and signatures are other types and are skipped.
  static void collect(GVariant* value, std::vector<std::string>& texts) {
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) {
      texts.emplace_back(g_variant_get_string(value, nullptr));
    } else if (g_variant_is_container(value)) {
      for (gsize i = 0; i < g_variant_n_children(value); ++i) {
        GVariant* child = g_variant_get_child_value(value, i);
        collect(child, texts);
        g_variant_unref(child);
      }
    }
  }

  // Runs on the service thread. reply_ is called with no lock held, so it may call calls(). The
  // call is recorded and waiters are woken just before the reply is sent.
  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<FakeBusService*>(data);
    Call call;
    call.method = method;
    gchar* printed = g_variant_print(parameters, FALSE);
    call.args = printed;
    g_free(printed);
    collect(parameters, call.texts);
    if (GUnixFDList* fds = g_dbus_message_get_unix_fd_list(g_dbus_method_invocation_get_message(invocation))) {
      for (gint i = 0; i < g_unix_fd_list_get_length(fds); ++i) {
        // g_unix_fd_list_get hands back a duplicate descriptor, which is closed once its /proc
        // link is read; a link that cannot be read leaves an empty path.
        const gint fd = g_unix_fd_list_get(fds, i, nullptr);
        std::error_code ignored;
        call.fd_paths.push_back(fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ignored).string());
        close(fd);
      }
    }
    GVariant* reply = self->reply_(method, parameters);
    {
      std::lock_guard lock(self->mutex_);
      self->calls_.push_back(std::move(call));
    }
    self->changed_.notify_all();
    // A floating value from reply_ is consumed here, and nullptr sends an empty reply.
    g_dbus_method_invocation_return_value(invocation, reply);
  }

  void serve() {
    // A private context pushed as thread default makes the object's calls dispatch on this
    // thread's loop, since registration binds to the context current at that point.
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    loop_ = g_main_loop_new(context, FALSE);
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml_.c_str(), nullptr);
    static const GDBusInterfaceVTable vtable{&on_call, nullptr, nullptr, {}};
    if (bus && node) {
      g_dbus_connection_register_object(bus, path_.c_str(), node->interfaces[0], &vtable, this, nullptr, nullptr);
      GVariant* result =
          g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                      "RequestName", g_variant_new("(su)", name_.c_str(), 4u), G_VARIANT_TYPE("(u)"),
                                      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
      if (result) {
        guint32 code = 0;
        g_variant_get(result, "(u)", &code);
        owned_ = code == 1;
        g_variant_unref(result);
      }
    }
    {
      std::lock_guard lock(mutex_);
      // Readiness is flagged even when the bus or the XML failed, so the constructor does not sit
      // out its full wait.
      ready_ = true;
    }
    changed_.notify_all();
    g_main_loop_run(loop_);
    if (node) g_dbus_node_info_unref(node);
    if (bus) g_object_unref(bus);
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  std::string name_;
  std::string path_;
  std::string xml_;
  Reply reply_;
  std::thread thread_;
  GMainLoop* loop_ = nullptr;
  bool owned_ = false;
  bool ready_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Call> calls_;
};

}  // namespace host_calls

namespace host_calls {

// The viewable top-level windows with this title.
inline std::vector<Window> windows_titled(harness::Display& display, const std::string& title) {
  // Walks the whole tree depth-first from the root, so nested windows can match, not just children
  // of the root. A match needs the exact title and a viewable map state, which also requires every
  // ancestor to be mapped.
  std::vector<Window> found;
  std::function<void(Window)> walk = [&](Window window) {
    char* name = nullptr;
    if (XFetchName(display.get(), window, &name) && name) {
      XWindowAttributes attributes{};
      if (title == name && XGetWindowAttributes(display.get(), window, &attributes) &&
          attributes.map_state == IsViewable) {
        found.push_back(window);
      }
      XFree(name);
    }
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    // A failed query, as for a window destroyed meanwhile, just ends that branch.
    if (!XQueryTree(display.get(), window, &root, &parent, &children, &count)) return;
    for (unsigned i = 0; i < count; ++i) walk(children[i]);
    if (children) XFree(children);
  };
  walk(DefaultRootWindow(display.get()));
  return found;
}

// Makes a test program the desktop's handler of the four URL schemes; it
// appends each address it is given to HOME/opened.txt.
inline fs::path install_url_handler(const harness::TempHome& home) {
  const fs::path script = home.home() / "opened.sh";
  // printf writes the address verbatim plus one newline, and >> appends, so each launch adds one
  // line; Exec's %u passes the address as the first argument.
  std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"$HOME/opened.txt\"\n";
  fs::permissions(script, fs::perms::owner_all);
  fs::create_directories(home.data_home() / "applications");
  std::ofstream(home.data_home() / "applications" / "morvane-test-opener.desktop")
      << "[Desktop Entry]\nType=Application\nName=Test opener\nNoDisplay=true\nExec=" << script.string()
      << " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;x-scheme-handler/"
         "tel;\n";
  std::ofstream mimeapps(home.home() / ".config" / "mimeapps.list");
  mimeapps << "[Default Applications]\n";
  for (const char* scheme : {"http", "https", "mailto", "tel"}) {
    mimeapps << "x-scheme-handler/" << scheme << "=morvane-test-opener.desktop\n";
  }
  return home.home() / "opened.txt";
}

// A missing file gives an empty list; getline drops the newlines and still keeps a last line that
// lacks one.
inline std::vector<std::string> lines_of(const fs::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace host_calls

namespace host_calls {

// A TCP port on 127.0.0.1 that counts who connects to it: whatever the app
// fetches from it shows as a connection.
class LoopbackListener {
 public:
  LoopbackListener() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The zeroed address has port 0, so bind takes a free port, which getsockname then reads back.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(address);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(fd_, 16) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      ADD_FAILURE() << "cannot listen on the loopback address";
    }
    port_ = ntohs(address.sin_port);
    // The thread starts only after port_ is set, so url() is ready once construction returns.
    thread_ = std::thread([this] { serve(); });
  }
  ~LoopbackListener() {
    // serve notices stop_ within one 100 ms poll. The socket is closed only after the join, so the
    // thread never polls a closed descriptor.
    stop_ = true;
    thread_.join();
    close(fd_);
  }
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  std::string url(const std::string& path = "/") const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  int port() const { return port_; }
  int connections() const { return connections_; }

 private:
  void serve() {
    while (!stop_) {
      pollfd waiting{fd_, POLLIN, 0};
      // The 100 ms timeout bounds how long stop_ goes unchecked; a timeout or an error just loops
      // again.
      if (poll(&waiting, 1, 100) <= 0) continue;
      const int client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      // The count is raised before the reply is written, so a client already sees it raised when
      // its answer arrives.
      ++connections_;
      static constexpr char k_answer[] =
          "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: 2\r\nConnection: "
          "close\r\n\r\nhi";
      (void)!write(client, k_answer, sizeof(k_answer) - 1);
      // Each client gets the fixed reply without its terminating NUL and is closed at once, as its
      // Connection: close header says.
      close(client);
    }
  }

  int fd_ = -1;
  int port_ = 0;
  std::atomic<int> connections_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Runs xdotool with the arguments; returns its exit code.
inline int xdotool(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"/usr/bin/xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_tool(argv);
}

}  // namespace host_calls
