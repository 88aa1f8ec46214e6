#pragma once

// The floor of the host-call benchmarks: a scheme handler that answers the
// way the host's channel does (same headers, same CORS), with nothing in between.

#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <string>

namespace bench {

// Reads the request body to its end, as the channel must before it answers.
inline std::string drain_and_path(WebKitURISchemeRequest* request) {
  GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
  if (body) {
    char sink[64 * 1024];
    while (g_input_stream_read(body, sink, sizeof sink, nullptr, nullptr) > 0) {
    }
    g_object_unref(body);
  }
  return webkit_uri_scheme_request_get_path(request);
}

// Finishes the request with `bytes` (taken over) as a successful host answer.
inline void answer_ok(WebKitURISchemeRequest* request, GBytes* bytes, const char* type) {
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Access-Control-Allow-Origin", "morvane://localhost");
  soup_message_headers_replace(headers, "Access-Control-Expose-Headers", "Host-Response");
  soup_message_headers_replace(headers, "Host-Response", "ok");
  soup_message_headers_replace(headers, "Content-Type", type);
  soup_message_headers_set_content_length(headers, static_cast<goffset>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_content_type(response, type);
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// A scheme the page may call from the app's origin, as it calls the channel.
inline void register_bench_scheme(WebKitWebContext* context, const char* scheme, WebKitURISchemeRequestCallback serve) {
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  webkit_web_context_register_uri_scheme(context, scheme, serve, nullptr, nullptr);
}

}  // namespace bench
