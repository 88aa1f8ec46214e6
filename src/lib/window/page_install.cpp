#include "page_install.h"

#include "app_origin.h"
#include "gobject_ptr.h"

namespace morvane {

namespace {

struct UserScriptUnref {
  void operator()(WebKitUserScript* script) const { webkit_user_script_unref(script); }
};

}  // namespace

void install_page_scripts(WebKitWebView* view, const std::vector<std::string>& scripts) {
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
  const std::string pattern = std::string(k_app_origin) + "/*";
  const char* allowed[] = {pattern.c_str(), nullptr};
  for (const std::string& source : scripts) {
    std::unique_ptr<WebKitUserScript, UserScriptUnref> script(
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowed, nullptr));
    webkit_user_content_manager_add_script(content, script.get());
  }
}

}  // namespace morvane
