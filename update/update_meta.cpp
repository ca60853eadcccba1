#include "update/update_meta.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <array>

#include "base/file_io.h"
#include "base/json.h"
#include "base/replace_file.h"
#include "base/unique_fd.h"
#include "base/user_dirs.h"
#include "text/unicode_text.h"

namespace kavrin {

namespace {

// Far beyond what the writer produces; a larger file is not ours.
constexpr std::int64_t kMaxMetaBytes = 1 << 20;

}  // namespace

std::expected<std::filesystem::path, Error> updateMetaPath() {
  auto config = userConfigDir();
  if (!config) return std::unexpected(Error("user config dir is not known"));
  if (trimView(config->string()).empty()) return std::unexpected(Error("empty user config dir"));
  return appStateDirIn(*config) / "update_meta.json";
}

std::string encodeUpdateMeta(const UpdateMeta& meta) {
  Json j = Json::object();
  putText(j, "lastCheckUtc", meta.lastCheckUtc);
  putText(j, "lastResult", meta.lastResult);
  putText(j, "lastVersionSeen", meta.lastVersionSeen);
  if (meta.lastVersionCode != 0) j["lastVersionCode"] = meta.lastVersionCode;
  putText(j, "lastMessage", meta.lastMessage);
  putFlag(j, "lastMandatory", meta.lastMandatory);
  putFlag(j, "lastCritical", meta.lastCritical);
  if (meta.criticalBelowVersionCode != 0) j["criticalBelowVersionCode"] = meta.criticalBelowVersionCode;
  return dumpJson(j, 2);
}

std::expected<UpdateMeta, Error> decodeUpdateMeta(std::string_view bytes) {
  const Json doc = parseJsonText(bytes);
  if (doc.is_discarded() || !doc.is_object()) return std::unexpected(Error("update meta is not a JSON object"));
  UpdateMeta meta;
  const auto text = [&](const char* key, std::string& out) {
    auto it = doc.find(key);
    if (it == doc.end() || it->is_null()) return true;
    if (!it->is_string()) return false;
    out = it->get<std::string>();
    return true;
  };
  const auto integer = [&](const char* key, std::int64_t& out) {
    auto it = doc.find(key);
    if (it == doc.end() || it->is_null()) return true;
    if (!it->is_number_integer() ||
        (it->is_number_unsigned() && it->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))) {
      return false;
    }
    out = it->get<std::int64_t>();
    return true;
  };
  const auto flag = [&](const char* key, bool& out) {
    auto it = doc.find(key);
    if (it == doc.end() || it->is_null()) return true;
    if (!it->is_boolean()) return false;
    out = it->get<bool>();
    return true;
  };
  const bool ok = text("lastCheckUtc", meta.lastCheckUtc) && text("lastResult", meta.lastResult) &&
                  text("lastVersionSeen", meta.lastVersionSeen) &&
                  integer("lastVersionCode", meta.lastVersionCode) && text("lastMessage", meta.lastMessage) &&
                  flag("lastMandatory", meta.lastMandatory) && flag("lastCritical", meta.lastCritical) &&
                  integer("criticalBelowVersionCode", meta.criticalBelowVersionCode);
  if (!ok) return std::unexpected(Error("update meta holds a value of the wrong type"));
  return meta;
}

std::expected<UpdateMeta, Error> loadUpdateMeta() {
  auto path = updateMetaPath();
  if (!path) return std::unexpected(path.error());
  auto bytes = readSmallFile(path->string(), kMaxMetaBytes, O_NOFOLLOW);
  if (!bytes) return std::unexpected(bytes.error());
  return decodeUpdateMeta(*bytes);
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
  auto written = replaceFile(*path, encodeUpdateMeta(meta), {.mode = 0644, .legacyTemporaryPrefix = ".update_meta.json."});
  if (!written) return std::unexpected(written.error().error);
  return {};
}

}  // namespace kavrin
