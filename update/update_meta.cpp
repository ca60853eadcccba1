#include "update/update_meta.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <array>

#include "base/json.h"
#include "base/replace_file.h"
#include "base/unique_fd.h"
#include "base/user_dirs.h"
#include "text/unicode_text.h"

namespace kavrin {

namespace {

// Far beyond what the writer produces; a larger file is not ours.
constexpr std::size_t kMaxMetaBytes = 1 << 20;

std::expected<std::string, Error> readSmallFile(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (fd.get() < 0) return std::unexpected(Error::fromErrno("open update meta", errno));
  std::string out;
  std::array<char, 16384> buffer{};
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(Error::fromErrno("read update meta", errno));
    }
    if (n == 0) break;
    out.append(buffer.data(), static_cast<std::size_t>(n));
    if (out.size() > kMaxMetaBytes) return std::unexpected(Error("update meta is too large"));
  }
  return out;
}

// Creates the folder and its missing parents with 0755.
std::expected<void, Error> makeFolder(const std::filesystem::path& dir) {
  std::error_code ec;
  if (std::filesystem::is_directory(dir, ec)) return {};
  if (dir.has_parent_path() && dir.parent_path() != dir) {
    if (auto parent = makeFolder(dir.parent_path()); !parent) return parent;
  }
  if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
    return std::unexpected(Error::fromErrno("create update meta folder", errno));
  }
  return {};
}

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
  auto bytes = readSmallFile(*path);
  if (!bytes) return std::unexpected(bytes.error());
  return decodeUpdateMeta(*bytes);
}

std::expected<void, Error> saveUpdateMeta(const UpdateMeta& fresh) {
  auto path = updateMetaPath();
  if (!path) return std::unexpected(path.error());
  if (auto made = makeFolder(path->parent_path()); !made) return made;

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
