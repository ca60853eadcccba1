#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/wire_record.h"

namespace kavrin {

// "update_meta.json", where the update check remembers its last outcome: in
// the program's folder of the user configuration folder. Fails when that
// folder is not known.
std::expected<std::filesystem::path, Error> updateMetaPath();

// How the last check ended, as the file stores it ("lastResult"); none
// where the file holds no result this program knows.
enum class UpdateMetaResult { none, upToDate, updateAvailable, error };

template <>
struct WireChoice<UpdateMetaResult> {
  static constexpr std::string_view name = "UpdateMetaResult";
  static constexpr WireWord<UpdateMetaResult> words[] = {
      {UpdateMetaResult::none, ""},
      {UpdateMetaResult::upToDate, "up-to-date"},
      {UpdateMetaResult::updateAvailable, "update-available"},
      {UpdateMetaResult::error, "error"},
  };
};

// The remembered outcome; every key is left out of the file when empty,
// false or 0.
struct UpdateMeta {
  std::string lastCheckUtc;
  UpdateMetaResult lastResult = UpdateMetaResult::none;
  std::string lastVersionSeen;
  std::int64_t lastVersionCode = 0;
  std::string lastMessage;
  bool lastMandatory = false;
  bool lastCritical = false;
  std::int64_t criticalBelowVersionCode = 0;
  bool operator==(const UpdateMeta&) const = default;
};

template <>
struct WireRecord<UpdateMeta> {
  static constexpr std::string_view name = "UpdateMeta";
  static constexpr WireErrors errors{"update meta", WireLanguage::english};
  static constexpr auto fields = std::tuple{
      wire::omitEmpty("lastCheckUtc", &UpdateMeta::lastCheckUtc),
      wire::omitEmpty("lastResult", &UpdateMeta::lastResult),
      wire::omitEmpty("lastVersionSeen", &UpdateMeta::lastVersionSeen),
      wire::omitEmpty("lastVersionCode", &UpdateMeta::lastVersionCode),
      wire::omitEmpty("lastMessage", &UpdateMeta::lastMessage),
      wire::omitEmpty("lastMandatory", &UpdateMeta::lastMandatory),
      wire::omitEmpty("lastCritical", &UpdateMeta::lastCritical),
      wire::omitEmpty("criticalBelowVersionCode", &UpdateMeta::criticalBelowVersionCode),
  };
};

// The file's JSON form: two-space indentation, no trailing newline.
std::string encodeUpdateMeta(const UpdateMeta& meta);

// What a stored file holds. The file is read tolerantly: each fact comes
// from the first of its keys that holds a usable value (the keys this
// program writes, then the other names the file's facts have gone by), a
// key with a value of the wrong type or out of range is passed over, texts
// are trimmed, and a damaged byte inside a text does not spoil the file.
struct StoredUpdateMeta {
  UpdateMeta meta;
  // The first boolean among the critical and mandatory flags (a null
  // counts as false); unset when the file holds none.
  std::optional<bool> criticalFlag;
};

// A file's bytes; only bytes that are no JSON object (the literal null
// reads as an object without keys) are an error.
std::expected<StoredUpdateMeta, Error> decodeUpdateMeta(std::string_view bytes);

// The stored record; any failure (a missing file, one that is no JSON
// object) is an error, which callers treat as no record.
std::expected<UpdateMeta, Error> loadUpdateMeta();

// Stores the outcome of a check: a failed check (no version seen, no
// threshold) keeps the version facts of the stored record. The folder is
// created with 0755, the file written whole to a temporary sibling and
// renamed over the old one with 0644, so a reader never sees half a file.
// Failures are only returned, never shown: the check's answer stands.
std::expected<void, Error> saveUpdateMeta(const UpdateMeta& meta);

}  // namespace kavrin
