#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "base/error.h"

namespace kavrin {

// "update_meta.json", where the update check remembers its last outcome: in
// the program's folder of the user configuration folder. Fails when that
// folder is not known.
std::expected<std::filesystem::path, Error> updateMetaPath();

// The remembered outcome; every key is left out of the file when empty,
// false or 0.
struct UpdateMeta {
  std::string lastCheckUtc;
  std::string lastResult;  // "up-to-date", "update-available" or "error"
  std::string lastVersionSeen;
  std::int64_t lastVersionCode = 0;
  std::string lastMessage;
  bool lastMandatory = false;
  bool lastCritical = false;
  std::int64_t criticalBelowVersionCode = 0;
  bool operator==(const UpdateMeta&) const = default;
};

// The file's JSON form: two-space indentation, no trailing newline.
std::string encodeUpdateMeta(const UpdateMeta& meta);
// A file's bytes; a damaged file (not one JSON object, a value of the
// wrong type) is an error.
std::expected<UpdateMeta, Error> decodeUpdateMeta(std::string_view bytes);

// The stored record; any failure (a missing or damaged file) is an error,
// which callers treat as no record.
std::expected<UpdateMeta, Error> loadUpdateMeta();

// Stores the outcome of a check: a failed check (no version seen, no
// threshold) keeps the version facts of the stored record. The folder is
// created with 0755, the file written whole to a temporary sibling and
// renamed over the old one with 0644, so a reader never sees half a file.
// Failures are only returned, never shown: the check's answer stands.
std::expected<void, Error> saveUpdateMeta(const UpdateMeta& meta);

}  // namespace kavrin
