#include "analysis/ard_collection.h"

#include <algorithm>
#include <fmt/format.h>
#include <re2/re2.h>

#include <limits>
#include <unordered_set>

#include "analysis/mediathek_text.h"
#include "analysis/title_text.h"
#include "base/json.h"
#include "text/unicode_text.h"

namespace kavrin {

namespace {

const RE2& ardVideoIDPattern() {
  static const RE2& re = *new RE2("^[a-zA-Z0-9]+$");
  return re;
}

// Strict readers in the manner of a typed JSON decoder: absent or null
// leaves the value empty, any other type is an error naming the key path.
class StrictReader {
 public:
  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }

  const Json* object(const Json& parent, const char* key, const std::string& path) {
    const Json* v = member(parent, key);
    if (v == nullptr) return nullptr;
    if (!v->is_object()) {
      fail(path + key, "an object");
      return nullptr;
    }
    return v;
  }

  std::string text(const Json* parent, const char* key, const std::string& path) {
    const Json* v = parent != nullptr ? member(*parent, key) : nullptr;
    if (v == nullptr) return {};
    if (!v->is_string()) {
      fail(path + key, "a string");
      return {};
    }
    return v->get<std::string>();
  }

  std::int64_t integer(const Json* parent, const char* key, const std::string& path) {
    const Json* v = parent != nullptr ? member(*parent, key) : nullptr;
    if (v == nullptr) return 0;
    if (v->is_number_integer() && !v->is_number_unsigned()) return v->get<std::int64_t>();
    if (v->is_number_unsigned() &&
        v->get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return static_cast<std::int64_t>(v->get<std::uint64_t>());
    }
    fail(path + key, "an integer");
    return 0;
  }

  void fail(const std::string& path, const char* expected) {
    if (error_.empty()) error_ = fmt::format("{}: expected {}", path, expected);
  }

 private:
  static const Json* member(const Json& parent, const char* key) {
    auto it = parent.find(key);
    if (it == parent.end() || it->is_null()) return nullptr;
    return &*it;
  }

  std::string error_;
};

struct ARDTeaser {
  std::string type, coreAssetType, longTitle, mediumTitle, shortTitle;
  std::int64_t duration = 0;
  std::string imageSrc;
  std::string targetID, targetURLID, targetTitle, targetType;
  std::string showTitle;
};

ARDTeaser readTeaser(StrictReader& r, const Json& t, const std::string& path) {
  ARDTeaser out;
  out.type = r.text(&t, "type", path);
  out.coreAssetType = r.text(&t, "coreAssetType", path);
  out.duration = r.integer(&t, "duration", path);
  out.longTitle = r.text(&t, "longTitle", path);
  out.mediumTitle = r.text(&t, "mediumTitle", path);
  out.shortTitle = r.text(&t, "shortTitle", path);
  if (const Json* images = r.object(t, "images", path)) {
    const Json* aspect = r.object(*images, "aspect16x9", path + "images.");
    out.imageSrc = r.text(aspect, "src", path + "images.aspect16x9.");
  }
  if (const Json* links = r.object(t, "links", path)) {
    const Json* target = r.object(*links, "target", path + "links.");
    const std::string tp = path + "links.target.";
    out.targetID = r.text(target, "id", tp);
    out.targetURLID = r.text(target, "urlId", tp);
    out.targetTitle = r.text(target, "title", tp);
    out.targetType = r.text(target, "type", tp);
  }
  const Json* show = r.object(t, "show", path);
  out.showTitle = r.text(show, "title", path + "show.");
  return out;
}

std::string firstNonEmpty(std::initializer_list<std::string> texts) {
  for (const auto& t : texts) {
    if (!t.empty()) return t;
  }
  return {};
}

std::optional<mediathekResolvedEntry> entryFromTeaser(const ARDTeaser& t) {
  const std::string id = firstNonEmpty({cleanMediathekText(t.targetURLID), cleanMediathekText(t.targetID)});
  if (!RE2::FullMatch(id, ardVideoIDPattern())) return std::nullopt;
  if (!equalFoldText(t.type, "ondemand") && toLowerText(t.targetType).find("page+json") == std::string::npos) {
    return std::nullopt;
  }
  mediathekResolvedEntry e;
  e.Webpage = "https://" + std::string(kARDMediathekWebsiteHost) + "/video/" + id;
  e.Title = firstNonEmpty({cleanMediathekText(t.longTitle), cleanMediathekText(t.mediumTitle),
                           cleanMediathekText(t.shortTitle), cleanMediathekText(t.targetTitle)});
  e.Thumbnail = normalizeMediathekImageURL(t.imageSrc, nullptr);
  SeasonAndEpisode numbers = seasonAndEpisodeFromText(e.Title + " " + t.showTitle);
  e.SeasonNumber = numbers.season;
  e.EpisodeNumber = numbers.episode;
  e.hasSeason = numbers.hasSeason;
  e.hasEpisode = numbers.hasEpisode;
  e.Series = cleanMediathekText(t.showTitle);
  e.isEpisode = equalFoldText(trimView(t.coreAssetType), "episode") || !e.Series.empty() || e.hasSeason || e.hasEpisode;
  e.Duration = t.duration;
  return e;
}

Error decodeError(std::string_view why) {
  return mediathekFailure(fmt::format("decode ARD collection metadata: {}", why));
}

}  // namespace

std::expected<ARDCollectionPage, Error> parseARDCollectionPage(std::string_view body) {
  // A typed JSON decoder reads broken UTF-8 in strings as U+FFFD.
  Json doc = parseJsonText(toValidUTF8(body));
  if (doc.is_discarded()) return std::unexpected(decodeError("invalid JSON"));
  ARDCollectionPage page;
  if (doc.is_null()) return page;
  if (!doc.is_object()) return std::unexpected(decodeError("the page is not an object"));

  StrictReader r;
  const std::string rawTitle = r.text(&doc, "title", "");
  if (const Json* pagination = r.object(doc, "pagination", "")) {
    r.integer(pagination, "pageNumber", "pagination.");
    r.integer(pagination, "pageSize", "pagination.");
    page.totalElements = r.integer(pagination, "totalElements", "pagination.");
    const auto total = pagination->find("totalElements");
    page.totalKnown = total != pagination->end() && !total->is_null();
  }
  std::vector<ARDTeaser> teasers;
  auto teaserList = doc.find("teasers");
  if (teaserList != doc.end() && !teaserList->is_null()) {
    if (!teaserList->is_array()) {
      r.fail("teasers", "an array");
    } else {
      for (std::size_t i = 0; i < teaserList->size(); ++i) {
        const Json& t = (*teaserList)[i];
        const std::string path = fmt::format("teasers[{}].", i);
        if (t.is_null()) {
          teasers.emplace_back();
        } else if (!t.is_object()) {
          r.fail(fmt::format("teasers[{}]", i), "an object");
        } else {
          teasers.push_back(readTeaser(r, t, path));
        }
      }
    }
  }
  if (r.failed()) return std::unexpected(decodeError(r.error()));

  page.title = cleanMediathekText(rawTitle);
  for (const auto& t : teasers) {
    if (auto entry = entryFromTeaser(t)) page.entries.push_back(std::move(*entry));
  }
  return page;
}

std::string ardCollectionPageURL(std::string_view collectionID, int pageNumber) {
  return fmt::format("https://{}/page-gateway/compilations/ard/{}?pageNumber={}&pageSize={}", kARDMediathekAPIHost,
                     collectionID, pageNumber, kARDCollectionPageSize);
}

std::expected<mediathekCollectionResult, Error> resolveARDCollection(const CancelToken& ctx,
                                                                     const knownMediathekCollection& match,
                                                                     const MediathekFetcher& fetcher) {
  mediathekCollectionResult result;
  std::unordered_set<std::string> seen;
  // Unknown (negative) until a page tells it: a first page without a total
  // says nothing about the collection's size, so the paging goes on and the
  // next page's total counts.
  std::int64_t total = -1;
  for (int p = 0; p < kARDCollectionMaxPages; ++p) {
    auto body = fetcher(ctx, ardCollectionPageURL(match.ID, p));
    if (!body) return std::unexpected(body.error());
    auto page = parseARDCollectionPage(*body);
    if (!page) return std::unexpected(page.error());

    if (result.Title.empty()) result.Title = page->title;
    if (total < 0 && page->totalKnown) total = page->totalElements;
    // The size the service announces, which the listing may fall short of
    // (500 entries of a collection of 730).
    if (page->totalKnown) result.DeclaredCount = std::max(result.DeclaredCount, page->totalElements);

    std::size_t added = 0;
    for (auto& entry : page->entries) {
      if (result.Entries.size() >= kMediathekMaxEntries) break;
      if (!seen.insert(toLowerText(entry.Webpage)).second) continue;
      result.Entries.push_back(std::move(entry));
      ++added;
    }
    const auto kept = static_cast<std::int64_t>(result.Entries.size());
    if (result.Entries.size() >= kMediathekMaxEntries) break;
    if (total >= 0 && total <= kept) break;
    if (page->entries.empty() || added == 0) break;
  }
  if (!result.Entries.empty()) result.Thumbnail = result.Entries.front().Thumbnail;
  return result;
}

}  // namespace kavrin
