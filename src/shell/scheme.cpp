// The custom scheme that serves the embedded user interface on the
// application's own origin, decompressing each file on request.
#include <libsoup/soup.h>

#include <cstring>

#include "common/app_error.h"
#include "shell/shell.h"

namespace qv::shell {

namespace {

struct SchemeData {
  std::shared_ptr<const EmbeddedAssetTable> assets;
};

// The policy of every page of the application. A document of our own origin
// inside a frame (a srcdoc or javascript: frame, or one of our pages loaded
// into a frame) would share the page's globals, its bridge included, and
// could call commands through it. So no page may hold a frame or a plugin
// object, no page may be framed, and scripts come only from the
// application's own files: no inline script, event-handler attribute or
// javascript: address runs, and a srcdoc frame inherits that rule. WebAssembly
// stays allowed for the highlighter's bundled engine; workers load from our
// own files.
// What a page shows comes from the application too: images, style sheets,
// fonts and media from its own files, inline data and the objects its scripts
// make (a diagram drawn to an image), never from the network, whatever a
// book's chapter or a diagram asks for. Inline styles stay (the views and the
// highlighter set them). No form submits anywhere and no <base> moves where
// the page's addresses lead. Requests made by the application's own scripts
// (the account service) are not limited here.
constexpr const char* kPagePolicy =
    "script-src 'self' 'wasm-unsafe-eval'; worker-src 'self'; frame-src 'none'; "
    "child-src 'none'; object-src 'none'; frame-ancestors 'none'; "
    "img-src 'self' data: blob:; style-src 'self' 'unsafe-inline'; font-src 'self' data:; "
    "media-src 'self' data: blob:; manifest-src 'self'; form-action 'none'; base-uri 'none'";

void serve(WebKitURISchemeRequest* request, gpointer data) {
  auto* sd = static_cast<SchemeData*>(data);
  const gchar* uri = webkit_uri_scheme_request_get_uri(request);
  const gchar* path = webkit_uri_scheme_request_get_path(request);
  std::string request_path = path ? path : "";
  // Only the application's own host is served.
  if (!uri || (!is_app_url(uri) && std::string_view(uri) != kOrigin)) {
    GError* error =
        g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "asset not found: %s", request_path.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  try {
    ServedAsset asset = sd->assets->serve(request_path);
    gsize size = asset.bytes.size();
    gpointer copy = g_malloc(size ? size : 1);
    if (size) memcpy(copy, asset.bytes.data(), size);
    GBytes* bytes = g_bytes_new_take(copy, size);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    g_object_unref(stream);
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_response_set_content_type(response, asset.content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", asset.content_type.c_str());
    soup_message_headers_append(headers, "Cache-Control", "no-cache");
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    if (asset.content_type.starts_with("text/html")) {
      soup_message_headers_append(headers, "Content-Security-Policy", kPagePolicy);
    }
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
  } catch (const std::exception& e) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, e.what());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
  }
}

}  // namespace

void register_app_scheme(WebKitWebContext* context,
                         std::shared_ptr<const EmbeddedAssetTable> assets) {
  webkit_web_context_register_uri_scheme(
      context, kScheme, serve, new SchemeData{std::move(assets)},
      +[](gpointer d) { delete static_cast<SchemeData*>(d); });
}

}  // namespace qv::shell
