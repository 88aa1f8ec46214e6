/*
 * Serves the page's native open and save choosers and its message boxes. show_chooser builds a
 * GtkFileChooserNative from the page's options and gives a heap PendingChooser to the signal
 * connection. On the response, on_chooser_response adds the picks to the own scope it shares with
 * the file-system plugin and answers the page. free_pending then frees the record and clears the
 * shared flag that keeps to one chooser at a time. Message boxes pass through a MessageLine, where
 * each closed box shows the next waiting one.
 */
#include "dialog.h"

#include <gtk/gtk.h>

#include <deque>

#include "command_args.h"
#include "page_scripts.h"

namespace morvane {

namespace {

// The chooser mode as show_chooser settles it. Save excludes directory and multiple, and recursive
// matters only for folder picks.
struct ChooserOptions {
  bool save = false;
  bool directory = false;
  bool multiple = false;
  bool recursive = false;
};

// An absent key, a non-boolean value and false all read as false, so the string "true" turns
// nothing on.
bool flag(const nlohmann::json& options, const char* name) {
  const auto found = options.find(name);
  return found != options.end() && found->is_boolean() && found->get<bool>();
}

// An absent or non-string value gives the empty string, which callers treat as not given.
std::string text(const nlohmann::json& options, const char* name) {
  const auto found = options.find(name);
  return found != options.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// "*.[pP][dD][fF]": the filter matches whatever the letter case.
std::string extension_pattern(const std::string& extension) {
  // "*" stays a match-all pattern instead of becoming "*.*". Non-letters are copied as they are,
  // so "mp3" becomes "*.[mM][pP]3".
  if (extension == "*") return "*";
  std::string pattern = "*.";
  for (char c : extension) {
    if (g_ascii_isalpha(c)) {
      pattern += std::string("[") + g_ascii_tolower(c) + g_ascii_toupper(c) + "]";
    } else {
      pattern += c;
    }
  }
  return pattern;
}

void add_filters(GtkFileChooser* chooser, const nlohmann::json& options) {
  const auto filters = options.find("filters");
  if (filters == options.end() || !filters->is_array()) return;
  for (const nlohmann::json& entry : *filters) {
    if (!entry.is_object()) continue;
    GtkFileFilter* filter = gtk_file_filter_new();
    // An entry without a name gets an empty filter name. An entry with no string extensions is
    // still added, with no pattern.
    gtk_file_filter_set_name(filter, text(entry, "name").c_str());
    const auto extensions = entry.find("extensions");
    if (extensions != entry.end() && extensions->is_array()) {
      for (const nlohmann::json& extension : *extensions) {
        if (extension.is_string()) gtk_file_filter_add_pattern(filter, extension_pattern(extension).c_str());
      }
    }
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

bool has_hidden_component(const std::string& path) {
  // Example: ".cache/x", "/home/u/.ssh", "./x" and "/a/../b" all count, so an open chooser given
  // any of them keeps its own starting folder.
  return path.rfind('.', 0) == 0 || path.find("/.") != std::string::npos;
}

// The save chooser proposes the page's folder and name. The open chooser only
// starts in a folder the page names: a pre-selected file, or a hidden folder,
// would let one Enter hand the page a secret the user never meant to pick.
void apply_default_path(GtkFileChooser* chooser, const std::string& path, bool save) {
  // With no path, the chooser keeps its own starting folder in either mode.
  if (path.empty()) return;
  if (!save) {
    if (!has_hidden_component(path) && g_file_test(path.c_str(), G_FILE_TEST_IS_DIR)) {
      gtk_file_chooser_set_current_folder(chooser, path.c_str());
    }
    return;
  }
  // In save mode an existing folder only sets where to start and proposes no name.
  if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR)) {
    gtk_file_chooser_set_current_folder(chooser, path.c_str());
    return;
  }
  // Example: "/home/u/report.pdf" splits into "/home/u" and "report.pdf". A bare "report.pdf"
  // gives ".", which is skipped, so only the name is proposed. The name is set even when the
  // folder does not exist.
  GCharPtr folder(g_path_get_dirname(path.c_str()));
  GCharPtr base(g_path_get_basename(path.c_str()));
  if (std::string(folder.get()) != "." && g_file_test(folder.get(), G_FILE_TEST_IS_DIR)) {
    gtk_file_chooser_set_current_folder(chooser, folder.get());
  }
  gtk_file_chooser_set_current_name(chooser, base.get());
}

// Everything the response handler needs. The signal connection owns it from show_chooser until
// free_pending, and it shares the plugin's own scope and open flag.
struct PendingChooser {
  GObjectPtr<GtkFileChooserNative> chooser;
  ChooserOptions options;
  Responder responder;
  std::shared_ptr<FsOwnScope> own_scope;
  std::shared_ptr<bool> chooser_open;
};

void on_chooser_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* pending = static_cast<PendingChooser*>(data);
  // The emission holds its own reference; the chooser goes once it returns.
  GObjectPtr<GtkFileChooserNative> chooser = std::move(pending->chooser);
  // Cancel, closing the chooser and any other response answer null and add nothing to the scope.
  if (response != GTK_RESPONSE_ACCEPT) {
    pending->responder.respond(Answer::value(nullptr));
    return;
  }
  std::vector<std::string> picked;
  GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
  for (GSList* item = names; item; item = item->next) {
    // GCharPtr frees each name; only the list cells are freed below.
    GCharPtr name(static_cast<gchar*>(item->data));
    if (name) picked.emplace_back(name.get());
  }
  g_slist_free(names);

  // The picks join the own scope before the page hears the answer, so an fs call the page makes in
  // reply already finds them.
  for (const std::string& path : picked) {
    if (pending->options.directory) {
      pending->own_scope->add_folder(path, pending->options.recursive);
    } else {
      pending->own_scope->add_file(path);
    }
  }
  // The answer is null when nothing was picked. With multiple on, it is an array even for one
  // pick; otherwise it is the first path as a string.
  if (picked.empty()) {
    pending->responder.respond(Answer::value(nullptr));
  } else if (pending->options.multiple) {
    pending->responder.respond(Answer::value(picked));
  } else {
    pending->responder.respond(Answer::value(picked.front()));
  }
}

// The chooser is gone: the next one may open.
void free_pending(gpointer data, GClosure*) {
  // Runs when the response handler is disconnected. Only after this can show_chooser open another
  // chooser.
  std::unique_ptr<PendingChooser> owned(static_cast<PendingChooser*>(data));
  *owned->chooser_open = false;
}

// One message box at a time: later ones wait in a short line, the rest are
// dropped, so a page cannot bury the desktop in boxes.
constexpr std::size_t k_waiting_messages = 8;

struct MessageBox {
  std::string text;
  std::string title;
  GtkMessageType type;
};

// open is the box on screen, or null. waiting is first-in first-out. parent is refreshed on each
// message call.
struct MessageLine {
  GtkWidget* open = nullptr;
  std::deque<MessageBox> waiting;
  GtkWindow* parent = nullptr;
};

// Declared ahead because the response handler calls it.
void show_next(MessageLine& line);

void on_message_response(GtkDialog* dialog, gint, gpointer data) {
  auto& line = *static_cast<MessageLine*>(data);
  // The closed box is destroyed and open cleared before the next box is shown, so at most one is
  // on screen.
  gtk_widget_destroy(GTK_WIDGET(dialog));
  line.open = nullptr;
  show_next(line);
}

void show_next(MessageLine& line) {
  // Returns at once while a box is open or nothing waits, so it can be called after every push and
  // every close.
  if (line.open || line.waiting.empty()) return;
  const MessageBox next = std::move(line.waiting.front());
  line.waiting.pop_front();
  // "%s" keeps page text from being read as a format string.
  GtkWidget* box = gtk_message_dialog_new(line.parent, GTK_DIALOG_DESTROY_WITH_PARENT, next.type, GTK_BUTTONS_OK, "%s",
                                          next.text.c_str());
  gtk_window_set_title(GTK_WINDOW(box), next.title.c_str());
  // The box is not modal, so the window stays usable while it is up.
  gtk_window_set_modal(GTK_WINDOW(box), FALSE);
  g_signal_connect(box, "response", G_CALLBACK(on_message_response), &line);
  line.open = box;
  gtk_widget_show(box);
}

// A missing or unknown kind falls back to info.
GtkMessageType message_type(const std::string& kind) {
  if (kind == "warning") return GTK_MESSAGE_WARNING;
  if (kind == "error") return GTK_MESSAGE_ERROR;
  return GTK_MESSAGE_INFO;
}

class DialogPlugin final : public Plugin {
 public:
  explicit DialogPlugin(std::shared_ptr<FsOwnScope> own_scope) : own_scope_(std::move(own_scope)) {}

  std::string_view name() const override { return "dialog"; }
  std::string_view page_script() const override { return morvane::page_script("alert.js"); }
  bool serves(std::string_view command) const override { return find_command(k_commands, command) != nullptr; }

  // Native dialogs are GTK objects: they are shown from the GUI thread and
  // answer when they close, without blocking it.
  void handle(PluginCall call, Responder responder, PluginHost& host) override {
    // A command not in the table is passed over with no response.
    if (const DialogCommand* command = find_command(k_commands, call.command)) {
      (this->**command)(call, std::move(responder), host);
    }
  }

 private:
  using DialogCommand = void (DialogPlugin::*)(const PluginCall&, Responder, PluginHost&);

  void open(const PluginCall& call, Responder responder, PluginHost& host) {
    show_chooser(call, std::move(responder), host, false);
  }

  void save(const PluginCall& call, Responder responder, PluginHost& host) {
    show_chooser(call, std::move(responder), host, true);
  }

  void show_chooser(const PluginCall& call, Responder responder, PluginHost& host, bool save) {
    ArgReader args(call.command, call.body);
    const nlohmann::json options = args.optional_object("options");
    if (args.failed()) {
      responder.respond(Answer::error(args.error()));
      return;
    }
    // One chooser at a time, as with message boxes: a page cannot stack up
    // choosers under titles of its choosing.
    if (*chooser_open_) {
      responder.respond(Answer::error("another file dialog is already open"));
      return;
    }
    ChooserOptions chosen;
    chosen.save = save;
    // Save forces directory and multiple off whatever the options say. recursive is read in every
    // mode but used only for folder picks.
    chosen.directory = !chosen.save && flag(options, "directory");
    chosen.multiple = !chosen.save && flag(options, "multiple");
    chosen.recursive = flag(options, "recursive");

    std::string title = text(options, "title");
    // The default title follows the mode: save, then folder, then open.
    if (title.empty()) title = chosen.save ? "Save File" : chosen.directory ? "Select Folder" : "Open File";
    const GtkFileChooserAction action = chosen.save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                        : chosen.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                           : GTK_FILE_CHOOSER_ACTION_OPEN;
    GtkFileChooserNative* chooser =
        gtk_file_chooser_native_new(title.c_str(), host.window(), action, chosen.save ? "_Save" : "_Open", "_Cancel");
    GtkFileChooser* as_chooser = GTK_FILE_CHOOSER(chooser);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    gtk_file_chooser_set_select_multiple(as_chooser, chosen.multiple);
    // Saving onto an existing file asks first. Local-only keeps every pick a plain file-system
    // path.
    gtk_file_chooser_set_do_overwrite_confirmation(as_chooser, TRUE);
    gtk_file_chooser_set_local_only(as_chooser, TRUE);
    add_filters(as_chooser, options);
    apply_default_path(as_chooser, text(options, "defaultPath"), chosen.save);

    // The flag is set here and cleared only in free_pending. Until then, any further open or save
    // call is refused.
    auto pending = std::make_unique<PendingChooser>(PendingChooser{GObjectPtr<GtkFileChooserNative>(chooser), chosen,
                                                                   std::move(responder), own_scope_, chooser_open_});
    *chooser_open_ = true;
    // release hands the record to the connection; free_pending is its destroy notifier.
    g_signal_connect_data(chooser, "response", G_CALLBACK(on_chooser_response), pending.release(), &free_pending,
                          G_CONNECT_DEFAULT);
    // Showing does not block. The page's answer comes later from on_chooser_response.
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
  }

  void show_message(const PluginCall& call, Responder responder, PluginHost& host) {
    ArgReader args(call.command, call.body);
    const std::string message = args.string("message");
    const std::optional<std::string> title = args.optional_string("title");
    const std::optional<std::string> kind = args.optional_string("kind");
    if (args.failed()) {
      responder.respond(Answer::error(args.error()));
      return;
    }
    // The parent is taken from the host on every call.
    messages_.parent = host.window();
    // Example: with a box open and eight waiting, a tenth message is dropped, but the page still
    // gets null below.
    if (messages_.waiting.size() < k_waiting_messages) {
      // A missing or empty title falls back to the package name.
      messages_.waiting.push_back(MessageBox{message, title && !title->empty() ? *title : host.package().name,
                                             message_type(kind.value_or(""))});
      show_next(messages_);
    }
    // The box does not block the page; nothing waits for it to close.
    responder.respond(Answer::value(nullptr));
  }

  // The commands the page reaches as "plugin:dialog|<command>".
  static constexpr NamedCommand<DialogCommand> k_commands[] = {
      {"open", &DialogPlugin::open}, {"save", &DialogPlugin::save}, {"message", &DialogPlugin::show_message}};

  std::shared_ptr<FsOwnScope> own_scope_;
  // A heap flag, shared with every PendingChooser so free_pending can clear it.
  std::shared_ptr<bool> chooser_open_ = std::make_shared<bool>(false);
  MessageLine messages_;
};

}  // namespace

std::unique_ptr<Plugin> make_dialog_plugin(std::shared_ptr<FsOwnScope> own_scope) {
  return std::make_unique<DialogPlugin>(std::move(own_scope));
}

}  // namespace morvane
