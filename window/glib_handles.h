#pragma once

// Owners for GLib's references and strings.

#include <glib-object.h>

#include <memory>

namespace kavrin {

template <typename T>
struct GObjectUnref {
  void operator()(T* p) const {
    if (p != nullptr) g_object_unref(p);
  }
};

struct GFreeString {
  void operator()(char* p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<char, GFreeString>;

}  // namespace kavrin
