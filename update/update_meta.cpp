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
#include "base/replace_file.h"
#include "base/unique_fd.h"
#include "base/user_dirs.h"
#include "base/version.h"
#include "text/unicode_text.h"

namespace kavrin {

namespace {

// Far beyond what the writer produces; a larger file is not ours.
constexpr std::int64_t kMaxMetaBytes = 1 << 20;

using Keys = std::initializer_list<std::string_view>;

Json::const_iterator findKey(const Json& doc, std::string_view key) { return doc.find(std::string(key)); }

// The first key whose value is a non-blank string, trimmed. A null reads as
// the empty text and so is passed over.
std::string firstText(const Json& doc, Keys keys) {
  for (std::string_view key : keys) {
    auto it = findKey(doc, key);
    if (it == doc.end() || !it->is_string()) continue;
    std::string value = trimSpace(it->get_ref<const std::string&>());
    if (!value.empty()) return value;
  }
  return {};
}

// The first key holding a JSON integer (no fraction, no exponent) in
// 1..999,999,999; 0 when none does.
std::int64_t firstVersionCode(const Json& doc, Keys keys) {
  for (std::string_view key : keys) {
    auto it = findKey(doc, key);
    if (it == doc.end() || !it->is_number_integer()) continue;
    if (it->is_number_unsigned()) {
      const auto v = it->get<std::uint64_t>();
      if (v >= 1 && v <= static_cast<std::uint64_t>(kMaxVersionCode)) return static_cast<std::int64_t>(v);
      continue;
    }
    const auto v = it->get<std::int64_t>();
    if (v >= 1 && v <= kMaxVersionCode) return v;
  }
  return 0;
}

// The first key holding a boolean (a null counts as false).
std::optional<bool> firstFlag(const Json& doc, Keys keys) {
  for (std::string_view key : keys) {
    auto it = findKey(doc, key);
    if (it == doc.end()) continue;
    if (it->is_boolean()) return it->get<bool>();
    if (it->is_null()) return false;
  }
  return std::nullopt;
}

}  // namespace

std::expected<std::filesystem::path, Error> updateMetaPath() {
  auto config = userConfigDir();
  if (!config) return std::unexpected(Error("user config dir is not known"));
  if (trimView(config->string()).empty()) return std::unexpected(Error("empty user config dir"));
  return appStateDirIn(*config) / "update_meta.json";
}

std::string encodeUpdateMeta(const UpdateMeta& meta) { return dumpJson(recordToJson(meta), 2); }

std::expected<StoredUpdateMeta, Error> decodeUpdateMeta(std::string_view bytes) {
  // Damaged bytes inside a string must not make the whole file unreadable.
  Json doc = parseJsonText(toValidUTF8(bytes));
  if (doc.is_null()) {
    doc = Json::object();  // the literal null: an object without keys
  } else if (!doc.is_object()) {
    return std::unexpected(Error("update meta is not a JSON object"));
  }
  StoredUpdateMeta out;
  UpdateMeta& meta = out.meta;
  meta.lastCheckUtc = firstText(doc, {"lastCheckUtc", "checkedAtUtc"});
  meta.lastResult = wireChoiceFromWord<UpdateMetaResult>(toLowerText(firstText(doc, {"lastResult", "result"})))
                        .value_or(UpdateMetaResult::none);
  meta.lastVersionSeen = firstText(doc, {"lastVersionSeen", "latestVersion", "version"});
  meta.lastVersionCode = firstVersionCode(doc, {"lastVersionCode", "latestCode", "versionCode"});
  meta.lastMessage = firstText(doc, {"lastMessage"});
  meta.lastMandatory = firstFlag(doc, {"lastMandatory", "mandatory"}).value_or(false);
  meta.lastCritical = firstFlag(doc, {"lastCritical", "critical"}).value_or(false);
  meta.criticalBelowVersionCode = firstVersionCode(doc, {"criticalBelowVersionCode", "lastCriticalBelowVersionCode"});
  out.criticalFlag = firstFlag(doc, {"lastCritical", "critical", "lastMandatory", "mandatory"});
  return out;
}

std::expected<UpdateMeta, Error> loadUpdateMeta() {
  auto path = updateMetaPath();
  if (!path) return std::unexpected(path.error());
  auto bytes = readSmallFile(path->string(), kMaxMetaBytes, O_NOFOLLOW);
  if (!bytes) return std::unexpected(bytes.error());
  auto stored = decodeUpdateMeta(*bytes);
  if (!stored) return std::unexpected(stored.error());
  return std::move(stored->meta);
}

std::expected<void, Error> saveUpdateMeta(const UpdateMeta& fresh) {
  auto path = updateMetaPath();
  if (!path) return std::unexpected(path.error());
  if (auto made = makeFolders(path->parent_path().string(), 0755); !made) {
    return std::unexpected(Error::fromErrno("create update meta folder", made.error().systemErrno()));
  }

  UpdateMeta meta = fresh;
  if (meta.criticalBelowVersionCode == 0 && meta.lastVersionSeen.empty()) {
    // A failed check: the last version seen stays known.
    const UpdateMeta stored = loadUpdateMeta().value_or(UpdateMeta{});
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
