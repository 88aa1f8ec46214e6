/*
 * Registers the asset URI scheme with a WebKit context and answers each of its requests from the
 * embedded asset table. register_asset_scheme marks the scheme secure and CORS-enabled, then
 * installs serve_asset with the table's address as user data, so the table must outlive the
 * context's use of the scheme. serve_asset resolves the request path and finishes with a not-found
 * error when nothing answers. Otherwise it wraps the decompressed body in a memory stream sent
 * with status 200 and the asset's content type.
 */
#include "asset_scheme.h"

#include <libsoup/soup.h>

#include "app_origin.h"
#include "asset_resolver.h"
#include "gobject_ptr.h"

namespace morvane {

namespace {

void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
  const auto* table = static_cast<const EmbeddedAssetTable*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  // A null path from WebKit is passed on as the empty string rather than dereferenced.
  std::optional<ResolvedAsset> asset = resolve_asset(*table, path ? path : "");
  if (!asset) {
    GErrorPtr error(g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "asset not found: %s", path ? path : ""));
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }

  // g_bytes_new copies the body, so the stream stays valid after asset is destroyed when this
  // function returns.
  GBytesPtr bytes(g_bytes_new(asset->body.data(), asset->body.size()));
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
  GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(bytes.get()))));
  webkit_uri_scheme_response_set_status(response.get(), 200, nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), asset->content_type.c_str());
  // The page reads headers through fetch too, so the type goes in them as well.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", asset->content_type.c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

void register_asset_scheme(WebKitWebContext* context, const EmbeddedAssetTable& table) {
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, k_asset_scheme.data());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, k_asset_scheme.data());
  // The const_cast only fits the gpointer user-data slot, and serve_asset casts back to a const
  // table. The null destroy notify means the context never frees the table.
  webkit_web_context_register_uri_scheme(context, k_asset_scheme.data(), &serve_asset,
                                         const_cast<EmbeddedAssetTable*>(&table), nullptr);
}

}  // namespace morvane
