/*
 * Keeps the outcome of the last update check in update_meta.json in the user's app state folder.
 * Reading is lenient: decodeUpdateMeta collects the values under all names a fact may have, then
 * takes the first usable one for each. Writing goes through saveUpdateMeta, which reads the stored
 * file again when a check brought no version, so that the last known one survives. The file is the
 * only state shared between calls.
 */
#include "update/update_meta.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <initializer_list>
#include <optional>

#include "base/file_io.h"
#include "base/json.h"
#include "base/json_document.h"
#include "base/replace_file.h"
#include "base/unique_fd.h"
#include "base/user_dirs.h"
#include "base/version.h"
#include "text/unicode_text.h"

namespace kavrin {

namespace {

// Far beyond what the writer produces; a larger file is not ours.
constexpr std::int64_t kMaxMetaBytes = 1 << 20;

// Every key the file's facts have gone by, each as the value it holds. A
// key the file does not have keeps the marker `kAbsent`; a null reads as
// null (which counts for the flags).
const Json kAbsent = Json(Json::value_t::discarded);

// The members are raw Json so that a value of an unexpected type under one name doesn't spoil the
// reading; the helpers below skip it and try the next name. The names on one line belong to the
// same fact.
struct UpdateMetaKeys {
  Json lastCheckUtc = kAbsent, checkedAtUtc = kAbsent;
  Json lastResult = kAbsent, result = kAbsent;
  Json lastVersionSeen = kAbsent, latestVersion = kAbsent, version = kAbsent;
  Json lastVersionCode = kAbsent, latestCode = kAbsent, versionCode = kAbsent;
  Json lastMessage = kAbsent;
  Json lastMandatory = kAbsent, mandatory = kAbsent;
  Json lastCritical = kAbsent, critical = kAbsent;
  Json criticalBelowVersionCode = kAbsent, lastCriticalBelowVersionCode = kAbsent;
};

}  // namespace

// Stands outside the unnamed namespace because a specialization must be declared in a namespace
// that encloses its template; the unnamed one is closed and opened again for that. A name missing
// from this list would stay kAbsent even if the file had it.
template <>
struct WireRecord<UpdateMetaKeys> {
  static constexpr std::string_view name = "UpdateMetaKeys";
  static constexpr auto fields = std::tuple{
      wire::field("lastCheckUtc", &UpdateMetaKeys::lastCheckUtc),
      wire::field("checkedAtUtc", &UpdateMetaKeys::checkedAtUtc),
      wire::field("lastResult", &UpdateMetaKeys::lastResult),
      wire::field("result", &UpdateMetaKeys::result),
      wire::field("lastVersionSeen", &UpdateMetaKeys::lastVersionSeen),
      wire::field("latestVersion", &UpdateMetaKeys::latestVersion),
      wire::field("version", &UpdateMetaKeys::version),
      wire::field("lastVersionCode", &UpdateMetaKeys::lastVersionCode),
      wire::field("latestCode", &UpdateMetaKeys::latestCode),
      wire::field("versionCode", &UpdateMetaKeys::versionCode),
      wire::field("lastMessage", &UpdateMetaKeys::lastMessage),
      wire::field("lastMandatory", &UpdateMetaKeys::lastMandatory),
      wire::field("mandatory", &UpdateMetaKeys::mandatory),
      wire::field("lastCritical", &UpdateMetaKeys::lastCritical),
      wire::field("critical", &UpdateMetaKeys::critical),
      wire::field("criticalBelowVersionCode", &UpdateMetaKeys::criticalBelowVersionCode),
      wire::field("lastCriticalBelowVersionCode", &UpdateMetaKeys::lastCriticalBelowVersionCode),
  };
};

namespace {

using Names = std::initializer_list<const Json*>;

// The first of a fact's names holding a non-blank string, trimmed.
std::string firstText(Names values) {
  for (const Json* v : values) {
    // Absent keys, nulls and numbers are passed over here. With lastVersionSeen blank and
    // latestVersion " 1.9.25 ", the result is "1.9.25".
    if (!v->is_string()) continue;
    std::string value = trimSpace(v->get_ref<const std::string&>());
    if (!value.empty()) return value;
  }
  return {};
}

// The first holding a JSON integer (no fraction, no exponent) in
// 1..999,999,999; 0 when none does.
std::int64_t firstVersionCode(Names values) {
  for (const Json* v : values) {
    // Unsigned values come first because is_number_integer is true for them as well. A value above
    // the signed 64-bit range is thus compared as it is, before the cast, and can't turn into a
    // negative or small number.
    if (v->is_number_unsigned()) {
      const auto code = v->get<std::uint64_t>();
      if (code >= 1 && code <= static_cast<std::uint64_t>(kMaxVersionCode)) return static_cast<std::int64_t>(code);
    } else if (v->is_number_integer()) {
      // Signed values that reach this branch get the same range check, so a negative code is
      // skipped and the next name is tried.
      const auto code = v->get<std::int64_t>();
      if (code >= 1 && code <= kMaxVersionCode) return code;
    }
  }
  return 0;
}

// The first holding a boolean (a null counts as false).
std::optional<bool> firstFlag(Names values) {
  for (const Json* v : values) {
    if (v->is_boolean()) return v->get<bool>();
    // A null ends the search: lastMandatory null beside mandatory true gives false. An absent key
    // is not null but discarded, so it is skipped.
    if (v->is_null()) return false;
  }
  // Tells "no flag in the file" apart from a stored false; callers that don't care add
  // value_or(false).
  return std::nullopt;
}

}  // namespace

std::expected<std::filesystem::path, Error> updateMetaPath() {
  auto config = userConfigDir();
  if (!config) return std::unexpected(Error("user config dir is not known"));
  // Without a folder name the path could end up relative to the working directory.
  if (trimView(config->string()).empty()) return std::unexpected(Error("empty user config dir"));
  return appStateDirIn(*config) / "update_meta.json";
}

std::string encodeUpdateMeta(const UpdateMeta& meta) { return dumpJson(recordToJson(meta), 2); }

std::expected<StoredUpdateMeta, Error> decodeUpdateMeta(std::string_view bytes) {
  // Damaged bytes inside a string must not make the whole file unreadable;
  // the literal null reads as an object without keys.
  const Json doc = parseJsonText(toValidUTF8(bytes));
  UpdateMetaKeys k;
  if (!readJsonValue(doc, k)) return std::unexpected(Error("update meta is not a JSON object"));
  StoredUpdateMeta out;
  UpdateMeta& meta = out.meta;
  meta.lastCheckUtc = firstText({&k.lastCheckUtc, &k.checkedAtUtc});
  // The word is put in lower case before the lookup, so its spelling in capitals doesn't matter.
  // An unknown or missing word becomes none and does not fail the file.
  meta.lastResult = wireChoiceFromWord<UpdateMetaResult>(toLowerText(firstText({&k.lastResult, &k.result})))
                        .value_or(UpdateMetaResult::none);
  meta.lastVersionSeen = firstText({&k.lastVersionSeen, &k.latestVersion, &k.version});
  meta.lastVersionCode = firstVersionCode({&k.lastVersionCode, &k.latestCode, &k.versionCode});
  meta.lastMessage = firstText({&k.lastMessage});
  meta.lastMandatory = firstFlag({&k.lastMandatory, &k.mandatory}).value_or(false);
  meta.lastCritical = firstFlag({&k.lastCritical, &k.critical}).value_or(false);
  meta.criticalBelowVersionCode = firstVersionCode({&k.criticalBelowVersionCode, &k.lastCriticalBelowVersionCode});
  // Falls back from the critical names to the mandatory ones and stays empty if the file has none
  // of the four. A file with only mandatory true gives lastCritical false but criticalFlag true.
  out.criticalFlag = firstFlag({&k.lastCritical, &k.critical, &k.lastMandatory, &k.mandatory});
  return out;
}

std::expected<UpdateMeta, Error> loadUpdateMeta() {
  auto path = updateMetaPath();
  if (!path) return std::unexpected(path.error());
  // O_NOFOLLOW makes the open fail if the file itself is a symbolic link, so the data is not read
  // from wherever a link points.
  auto bytes = readSmallFile(path->string(), kMaxMetaBytes, O_NOFOLLOW);
  if (!bytes) return std::unexpected(bytes.error());
  auto stored = decodeUpdateMeta(*bytes);
  if (!stored) return std::unexpected(stored.error());
  // Hands out the facts alone. criticalFlag is dropped here, so a caller that needs it has to use
  // decodeUpdateMeta.
  return std::move(stored->meta);
}

std::expected<void, Error> saveUpdateMeta(const UpdateMeta& fresh) {
  auto path = updateMetaPath();
  if (!path) return std::unexpected(path.error());
  // The folder may not exist before the first save, and the file can't be written without it.
  if (auto made = makeFolders(path->parent_path().string(), 0755); !made) {
    return std::unexpected(Error::fromErrno("create update meta folder", made.error().systemErrno()));
  }

  UpdateMeta meta = fresh;
  // Both must be empty before stored values are used. A check that found a version replaces all
  // five fields, even where its own flags are false, so old and new facts are not mixed.
  if (meta.criticalBelowVersionCode == 0 && meta.lastVersionSeen.empty()) {
    // A failed check: the last version seen stays known.
    const UpdateMeta stored = loadUpdateMeta().value_or(UpdateMeta{});
    // Only what is known about the version is carried over; time, result and message stay those of
    // the fresh check. If the stored file can't be read, the defaults are used and the save still
    // goes ahead.
    meta.lastVersionSeen = stored.lastVersionSeen;
    meta.lastVersionCode = stored.lastVersionCode;
    meta.lastMandatory = stored.lastMandatory;
    meta.lastCritical = stored.lastCritical;
    meta.criticalBelowVersionCode = stored.criticalBelowVersionCode;
  }

  // Temporaries of an earlier version were named ".update_meta.json.<hex>.tmp".
  auto written =
      replaceFile(*path, encodeUpdateMeta(meta), {.mode = 0644, .legacyTemporaryPrefix = ".update_meta.json."});
  if (!written) return std::unexpected(written.error().error);
  return {};
}

}  // namespace kavrin
