/*
 * Turns the JSON pages of an ARD collection into one list of video entries. Each page is fetched,
 * decoded into plain records through the field tables, and filtered teaser by teaser. The resolver
 * then joins the pages, drops repeated videos and decides after each page whether another is
 * needed. An error from fetching or decoding discards what was gathered so far, while an
 * unsuitable teaser is merely skipped.
 */
#include "analysis/ard_collection.h"

#include <algorithm>
#include <fmt/format.h>
#include <re2/re2.h>

#include <limits>
#include <unordered_set>

#include "analysis/mediathek_text.h"
#include "analysis/title_text.h"
#include "base/json.h"
#include "base/json_document.h"
#include "text/unicode_text.h"

namespace kavrin {

namespace {

// The parts of a collection page that the listing reads.
struct ARDPagination {
  std::int64_t pageNumber = 0;
  std::int64_t pageSize = 0;
  std::optional<std::int64_t> totalElements;  // unset: the page does not tell
};

struct ARDImage {
  std::string src;
};
struct ARDImages {
  ARDImage aspect16x9;
};
struct ARDTarget {
  // Both urlId and id can name the video; entryFromTeaser prefers urlId and falls back to id only
  // when the cleaned urlId is empty.
  std::string id, urlId, title, type;
};
struct ARDLinks {
  ARDTarget target;
};
struct ARDShow {
  std::string title;
};

struct ARDTeaser {
  // The three titles are alternatives, tried from long to short, with the link target's title as
  // the last resort.
  std::string type, coreAssetType, longTitle, mediumTitle, shortTitle;
  std::int64_t duration = 0;
  ARDImages images;
  ARDLinks links;
  ARDShow show;
};

struct ARDPageDocument {
  std::string title;
  ARDPagination pagination;
  std::vector<ARDTeaser> teasers;
};

}  // namespace

// Absent or null leaves a value empty; any other type than the field's
// refuses the page, naming the key's path.
template <>
struct WireRecord<ARDPagination> {
  static constexpr std::string_view name = "ARDPagination";
  static constexpr auto fields = std::tuple{
      wire::field("pageNumber", &ARDPagination::pageNumber),
      wire::field("pageSize", &ARDPagination::pageSize),
      wire::field("totalElements", &ARDPagination::totalElements),
  };
};
// The unnamed namespace is closed around these tables because a specialization has to stand in a
// namespace that encloses its primary template. Inner records come before the outer ones that
// contain them.
template <>
struct WireRecord<ARDImage> {
  static constexpr std::string_view name = "ARDImage";
  static constexpr auto fields = std::tuple{wire::field("src", &ARDImage::src)};
};
template <>
struct WireRecord<ARDImages> {
  static constexpr std::string_view name = "ARDImages";
  static constexpr auto fields = std::tuple{wire::field("aspect16x9", &ARDImages::aspect16x9)};
};
template <>
struct WireRecord<ARDTarget> {
  static constexpr std::string_view name = "ARDTarget";
  static constexpr auto fields = std::tuple{
      wire::field("id", &ARDTarget::id),
      wire::field("urlId", &ARDTarget::urlId),
      wire::field("title", &ARDTarget::title),
      wire::field("type", &ARDTarget::type),
  };
};
template <>
struct WireRecord<ARDLinks> {
  static constexpr std::string_view name = "ARDLinks";
  static constexpr auto fields = std::tuple{wire::field("target", &ARDLinks::target)};
};
template <>
struct WireRecord<ARDShow> {
  static constexpr std::string_view name = "ARDShow";
  static constexpr auto fields = std::tuple{wire::field("title", &ARDShow::title)};
};
template <>
struct WireRecord<ARDTeaser> {
  static constexpr std::string_view name = "ARDTeaser";
  static constexpr auto fields = std::tuple{
      wire::field("type", &ARDTeaser::type),
      wire::field("coreAssetType", &ARDTeaser::coreAssetType),
      wire::field("duration", &ARDTeaser::duration),
      wire::field("longTitle", &ARDTeaser::longTitle),
      wire::field("mediumTitle", &ARDTeaser::mediumTitle),
      wire::field("shortTitle", &ARDTeaser::shortTitle),
      wire::field("images", &ARDTeaser::images),
      wire::field("links", &ARDTeaser::links),
      wire::field("show", &ARDTeaser::show),
  };
};
template <>
struct WireRecord<ARDPageDocument> {
  static constexpr std::string_view name = "ARDPageDocument";
  static constexpr auto fields = std::tuple{
      wire::field("title", &ARDPageDocument::title),
      wire::field("pagination", &ARDPageDocument::pagination),
      wire::field("teasers", &ARDPageDocument::teasers),
  };
};

namespace {

// Compiled once on first use and deliberately never destroyed, so it stays usable while other
// static objects are being torn down.
const RE2& ardVideoIDPattern() {
  static const RE2& re = *new RE2("^[a-zA-Z0-9]+$");
  return re;
}

// The candidates are passed as finished strings, so all of them are computed before the first
// non-empty one is picked. If none has text, the result is empty.
std::string firstNonEmpty(std::initializer_list<std::string> texts) {
  for (const auto& t : texts) {
    if (!t.empty()) return t;
  }
  return {};
}

std::optional<mediathekResolvedEntry> entryFromTeaser(const ARDTeaser& t) {
  const std::string id =
      firstNonEmpty({cleanMediathekText(t.links.target.urlId), cleanMediathekText(t.links.target.id)});
  // The id becomes part of the web address below as it stands, so only ASCII letters and digits
  // pass, and an empty id fails too. Only the chosen id is tested: a urlId with a hyphen drops the
  // teaser even if id would match.
  if (!RE2::FullMatch(id, ardVideoIDPattern())) return std::nullopt;
  // Either sign is enough to keep the teaser: the type "ondemand" in any letter case, or a link
  // target whose type contains "page+json".
  if (!equalFoldText(t.type, "ondemand") && toLowerText(t.links.target.type).find("page+json") == std::string::npos) {
    return std::nullopt;
  }
  mediathekResolvedEntry e;
  e.Webpage = "https://" + std::string(kARDMediathekWebsiteHost) + "/video/" + id;
  e.Title = firstNonEmpty({cleanMediathekText(t.longTitle), cleanMediathekText(t.mediumTitle),
                           cleanMediathekText(t.shortTitle), cleanMediathekText(t.links.target.title)});
  e.Thumbnail = normalizeMediathekImageURL(t.images.aspect16x9.src, nullptr);
  // The show's title is searched together with the entry's own, so numbers that appear only there
  // are found as well.
  SeasonAndEpisode numbers = seasonAndEpisodeFromText(e.Title + " " + t.show.title);
  e.SeasonNumber = numbers.season;
  e.EpisodeNumber = numbers.episode;
  e.hasSeason = numbers.hasSeason;
  e.hasEpisode = numbers.hasEpisode;
  e.Series = cleanMediathekText(t.show.title);
  // One hint suffices. A teaser without coreAssetType still counts as an episode when it names a
  // show or when a season or episode number was found.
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
  ARDPageDocument stored;
  // With failsDocument a single value of the wrong type refuses the whole page, so no half-read
  // teaser reaches the list.
  const JsonReadResult read = readJsonValue(doc, stored, {.mismatch = JsonMismatch::failsDocument});
  if (!read) {
    if (read.error().atRoot) return std::unexpected(decodeError("the page is not an object"));
    return std::unexpected(decodeError(fmt::format("{}: expected {}", read.error().path, read.error().wanted)));
  }
  const std::string& rawTitle = stored.title;
  // Whether a total was given is kept apart from its value. A missing total read as a known 0
  // would make the resolver stop after the first page.
  page.totalKnown = stored.pagination.totalElements.has_value();
  page.totalElements = stored.pagination.totalElements.value_or(0);
  const std::vector<ARDTeaser>& teasers = stored.teasers;
  page.title = cleanMediathekText(rawTitle);
  for (const auto& t : teasers) {
    // Teasers that do not qualify vanish without an error, so a page can hold fewer entries than
    // teasers, or none.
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
  // Lives across all pages, so a video repeated on a later page is dropped too.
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

    // The first page with a non-empty title names the collection; later titles are ignored.
    if (result.Title.empty()) result.Title = page->title;
    // The first known total stays in force for the paging, whereas DeclaredCount follows the
    // largest one seen. If pages announce 730 and then 740, the paging still aims at 730 and
    // DeclaredCount becomes 740.
    if (total < 0 && page->totalKnown) total = page->totalElements;
    // The size the service announces, which the listing may fall short of
    // (500 entries of a collection of 730).
    if (page->totalKnown) result.DeclaredCount = std::max(result.DeclaredCount, page->totalElements);

    // Counts only entries that were really new, which the check at the end of the loop needs to
    // notice a page of mere repeats.
    std::size_t added = 0;
    for (auto& entry : page->entries) {
      if (result.Entries.size() >= kMediathekMaxEntries) break;
      if (!seen.insert(toLowerText(entry.Webpage)).second) continue;
      result.Entries.push_back(std::move(entry));
      ++added;
    }
    const auto kept = static_cast<std::int64_t>(result.Entries.size());
    if (result.Entries.size() >= kMediathekMaxEntries) break;
    // With a total of 150 and full pages of 100, page 0 leaves 100 kept and the loop goes on; page
    // 1 brings 150 and ends it. Skipped teasers and duplicates do not count as kept, so the total
    // may never be reached and the other conditions have to end the loop.
    if (total >= 0 && total <= kept) break;
    // Also stops when a page had teasers but none of them qualified, since entries holds only the
    // accepted ones.
    if (page->entries.empty() || added == 0) break;
  }
  // A collection without usable videos is still a success, with no entries and no thumbnail.
  if (!result.Entries.empty()) result.Thumbnail = result.Entries.front().Thumbnail;
  return result;
}

}  // namespace kavrin
