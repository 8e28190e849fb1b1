// The custom scheme that serves the embedded user interface on the
// application's own origin, decompressing each file on request (a large one
// on a worker thread).
#include <libsoup/soup.h>
#include <sys/mman.h>
#include <unistd.h>

#include <new>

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

// Files this large or larger are decompressed on a worker thread: a large
// script takes the main thread long enough to stall every window's frames and
// replies (more so on a busy machine). Smaller ones are answered at once,
// which costs less than the trip to a worker and back.
constexpr size_t kWorkerBytes = 64 * 1024;

void fail(WebKitURISchemeRequest* request, const char* message) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message);
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void respond(WebKitURISchemeRequest* request, GBytes* bytes, const std::string& content_type) {
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", content_type.c_str());
  soup_message_headers_append(headers, "Cache-Control", "no-cache");
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  if (content_type.starts_with("text/html")) {
    soup_message_headers_append(headers, "Content-Security-Policy", kPagePolicy);
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

// Lets go of the program's pages that hold the compressed streams once a file
// has been read: they are read-only pages of the program file, which the
// system maps again from its cache when a file is asked for again, and
// otherwise count towards the process's memory for as long as it runs
// (reading one stream maps its neighbours' pages too).
void release_streams(const EmbeddedAssetTable& assets) {
  // Only whole pages of the streams: those at the ends hold other data too.
  static const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const std::string_view streams = assets.streams();
  const auto start = (reinterpret_cast<uintptr_t>(streams.data()) + page - 1) & ~(page - 1);
  const auto end = (reinterpret_cast<uintptr_t>(streams.data()) + streams.size()) & ~(page - 1);
  if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED);
}

// A small file's plain bytes.
GBytes* decompress(const EmbeddedAsset& e) {
  auto* data = static_cast<uint8_t*>(g_malloc(e.raw_size ? e.raw_size : 1));
  try {
    brotli_decompress_into(e.data, e.size, data, e.raw_size);
  } catch (...) {
    g_free(data);
    throw;
  }
  return g_bytes_new_take(data, e.raw_size);
}

// A large file's plain bytes, in pages of their own: they go back to the
// system whole once the page has read them, rather than staying in a heap
// the process keeps.
struct Mapping {
  void* data;
  size_t size;
};

GBytes* decompress_mapped(const EmbeddedAsset& e) {
  void* data =
      mmap(nullptr, e.raw_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (data == MAP_FAILED) throw std::bad_alloc();
  try {
    brotli_decompress_into(e.data, e.size, static_cast<uint8_t*>(data), e.raw_size);
  } catch (...) {
    munmap(data, e.raw_size);
    throw;
  }
  return g_bytes_new_with_free_func(
      data, e.raw_size,
      +[](gpointer p) {
        auto* m = static_cast<Mapping*>(p);
        munmap(m->data, m->size);
        delete m;
      },
      new Mapping{data, e.raw_size});
}

// A request answered from a worker thread, finished on the main thread.
struct WorkerServe {
  WebKitURISchemeRequest* request;
  // Keeps the entry's table alive while the worker reads it.
  std::shared_ptr<const EmbeddedAssetTable> assets;
  LocatedAsset located;
  GBytes* bytes = nullptr;
  std::string error;

  ~WorkerServe() {
    if (bytes) g_bytes_unref(bytes);
    g_object_unref(request);
  }
};

void serve_from_worker(WebKitURISchemeRequest* request,
                       std::shared_ptr<const EmbeddedAssetTable> assets, LocatedAsset located) {
  auto* job = new WorkerServe{WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)),
                              std::move(assets),
                              std::move(located),
                              nullptr,
                              {}};
  GTask* task = g_task_new(
      nullptr, nullptr,
      +[](GObject*, GAsyncResult* result, gpointer) {
        auto* job = static_cast<WorkerServe*>(g_task_get_task_data(G_TASK(result)));
        if (job->bytes) {
          respond(job->request, job->bytes, job->located.content_type);
        } else {
          fail(job->request, job->error.c_str());
        }
      },
      nullptr);
  g_task_set_task_data(
      task, job, +[](gpointer p) { delete static_cast<WorkerServe*>(p); });
  g_task_run_in_thread(
      task, +[](GTask* task, gpointer, gpointer data, GCancellable*) {
        auto* job = static_cast<WorkerServe*>(data);
        try {
          job->bytes = decompress_mapped(*job->located.entry);
          release_streams(*job->assets);
        } catch (const std::exception& e) {
          job->error = e.what();
        }
        g_task_return_boolean(task, TRUE);
      });
  g_object_unref(task);
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
  auto* sd = static_cast<SchemeData*>(data);
  const gchar* uri = webkit_uri_scheme_request_get_uri(request);
  const gchar* path = webkit_uri_scheme_request_get_path(request);
  std::string request_path = path ? path : "";
  // Only the application's own host is served.
  if (!uri || (!is_app_url(uri) && std::string_view(uri) != kOrigin)) {
    fail(request, ("asset not found: " + request_path).c_str());
    return;
  }
  try {
    LocatedAsset located = sd->assets->locate(request_path);
    if (located.entry->raw_size >= kWorkerBytes) {
      serve_from_worker(request, sd->assets, std::move(located));
      return;
    }
    GBytes* bytes = decompress(*located.entry);
    release_streams(*sd->assets);
    respond(request, bytes, located.content_type);
    g_bytes_unref(bytes);
  } catch (const std::exception& e) {
    fail(request, e.what());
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
