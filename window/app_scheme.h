#pragma once

#include <memory>

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;

namespace kavrin {

class App;
class MainThreadQueue;

// The page's own scheme, app://localhost/: the page files embedded in the
// program (an unknown path gets index.html) and the library page's pictures
// (library/library_pictures.h), which are read off the main thread and
// answered on it. Any other host is refused.
class AppScheme {
 public:
  AppScheme(App& app, std::shared_ptr<MainThreadQueue> queue) : app_(app), queue_(std::move(queue)) {}

  // Registers "app" on the context, secure and CORS-enabled. The scheme
  // must outlive the context.
  void registerOn(WebKitWebContext* context);

 private:
  static void serve(WebKitURISchemeRequest* request, void* self);
  void serveLibraryPicture(WebKitURISchemeRequest* request);

  App& app_;
  std::shared_ptr<MainThreadQueue> queue_;
};

}  // namespace kavrin
