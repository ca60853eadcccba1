/*
 * Answers requests for the app scheme by path: an exact match on the picture route goes to the
 * library reader, everything else to the embedded assets. Both branches check the host themselves,
 * because the dispatcher looks only at the path. Assets are answered before the handler returns,
 * while pictures are read on another thread and answered through the queue.
 */
#include "window/app_scheme.h"

#include <gio/gio.h>
#include <string>
#include <string_view>
#include <webkit2/webkit2.h>

#include "library/library_lock.h"
#include "library/library_pictures.h"
#include "window/embedded_assets.h"
#include "window/glib_handles.h"
#include "window/main_thread.h"
#include "window/page_assets.h"
#include "core/app.h"

namespace kavrin {

namespace {

void serveAsset(WebKitURISchemeRequest* request) {
  // A URI that does not parse gives null and is refused like a wrong host. The host string belongs
  // to uri, so it is compared before the unref.
  GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_NONE, nullptr);
  bool localHost =
      uri != nullptr && g_uri_get_host(uri) != nullptr && std::string_view(g_uri_get_host(uri)) == "localhost";
  if (uri != nullptr) g_uri_unref(uri);
  if (!localHost) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "unknown host");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  const char* rawPath = webkit_uri_scheme_request_get_path(request);
  // Unescaping turns "/a%20b.js" into "/a b.js" and gives null for a malformed escape such as
  // "/%zz", which is then looked up as "/".
  GCharPtr path(g_uri_unescape_string(rawPath != nullptr ? rawPath : "/", nullptr));
  const EmbeddedAsset* asset = findPageAsset(embeddedAssets(), path ? path.get() : "/");
  if (asset == nullptr) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "page missing");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The stream reads the asset's bytes in place, with no copy and no free function, so they must
  // stay valid after this function returns.
  std::unique_ptr<GInputStream, GObjectUnref<GInputStream>> stream(
      g_memory_input_stream_new_from_data(asset->data, static_cast<gssize>(asset->size), nullptr));
  std::unique_ptr<WebKitURISchemeResponse, GObjectUnref<WebKitURISchemeResponse>> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(asset->size)));
  webkit_uri_scheme_response_set_status(response.get(), 200, nullptr);
  // Typed by the asset that was found, not the path asked for, so a fallback page gets its own
  // type.
  webkit_uri_scheme_response_set_content_type(response.get(), std::string(mimeTypeForPath(asset->path)).c_str());
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

void AppScheme::registerOn(WebKitWebContext* context) {
  webkit_web_context_register_uri_scheme(context, "app", &AppScheme::serve, this, nullptr);
  // Secure and CORS-enabled, never local: a local scheme blanks the page's
  // module script.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "app");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "app");
}

void AppScheme::serve(WebKitURISchemeRequest* request, void* self) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  if (path != nullptr && std::string_view(path) == kLibraryPictureRoute) {
    static_cast<AppScheme*>(self)->serveLibraryPicture(request);
    return;
  }
  serveAsset(request);
}

// The library page's pictures (library/library_pictures.h): read, and their
// previews made, off the main thread; the request is answered on it.
void AppScheme::serveLibraryPicture(WebKitURISchemeRequest* request) {
  // The query stays percent-encoded, so a %26 inside a value is not mistaken for a separating "&".
  GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_ENCODED_QUERY, nullptr);
  const bool localHost =
      uri != nullptr && g_uri_get_host(uri) != nullptr && std::string_view(g_uri_get_host(uri)) == "localhost";
  std::string query = uri != nullptr && g_uri_get_query(uri) != nullptr ? g_uri_get_query(uri) : "";
  if (uri != nullptr) g_uri_unref(uri);
  if (!localHost) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "unknown host");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The handler returns before the answer is ready; this reference keeps the request alive until
  // the posted lambda drops it, on success and error alike.
  g_object_ref(request);
  // Local copies keep `this` out of the lambda. The queue is shared with it, but app is a plain
  // reference and must outlive the work.
  auto queue = queue_;
  App& app = app_;
  runOffMainThread([&app, queue, request, query = std::move(query)] {
    // Held by shared pointer because the inner lambda is not mutable: a string captured by value
    // would be const there and could not be moved from.
    auto answer = std::make_shared<LibraryPictureAnswer>(readLibraryPicture(app.libraryLock(), app, query));
    queue->post([request, answer] {
      if (answer->status != 200) {
        GError* error = g_error_new_literal(
            G_IO_ERROR, answer->status == 403 ? G_IO_ERROR_PERMISSION_DENIED : G_IO_ERROR_NOT_FOUND, "no picture");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
      } else {
        // The bytes move to the heap and GBytes points at them without copying. The stream takes
        // its own reference, so the unref below frees nothing yet; the string is deleted when the
        // last reference goes.
        auto* held = new std::string(std::move(answer->bytes));
        GBytes* bytes = g_bytes_new_with_free_func(
            held->data(), held->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, held);
        std::unique_ptr<GInputStream, GObjectUnref<GInputStream>> stream(g_memory_input_stream_new_from_bytes(bytes));
        const auto size = static_cast<gint64>(g_bytes_get_size(bytes));
        g_bytes_unref(bytes);
        std::unique_ptr<WebKitURISchemeResponse, GObjectUnref<WebKitURISchemeResponse>> response(
            webkit_uri_scheme_response_new(stream.get(), size));
        webkit_uri_scheme_response_set_status(response.get(), 200, nullptr);
        webkit_uri_scheme_response_set_content_type(response.get(), answer->contentType.c_str());
        webkit_uri_scheme_request_finish_with_response(request, response.get());
      }
      g_object_unref(request);
    });
  });
}

}  // namespace kavrin
