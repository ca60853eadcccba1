/*
 * Reads the videos of an ORF series out of its HTML pages. resolveORFCollection fetches the series
 * page, has parseORFCollectionHTML turn it into entries, and goes on with numbered pages while the
 * announced count is not reached. For each video link the parser combines the title, thumbnail and
 * duration finders, which walk the subtree of that one anchor. Lower-cased video addresses serve
 * as identity, both within a page and across pages. Sorting comes last, since it needs the entries
 * of all pages.
 */
#include "analysis/orf_series_page.h"

#include <re2/re2.h>

#include <algorithm>
#include <charconv>
#include <unordered_set>

#include "analysis/mediathek_links.h"
#include "analysis/mediathek_text.h"
#include "analysis/title_text.h"
#include "text/unicode_text.h"

namespace kavrin {

namespace {

const RE2& declaredCountPattern() {
  // At most four digits between word boundaries: "45 Videos" and "1 Video" match, "12345 Videos"
  // does not.
  static const RE2& re = *new RE2("(?i)\\b([0-9]{1,4})\\s+Videos?\\b");
  return re;
}
const RE2& videoPagePathPattern() {
  // The slug after the number is optional, and so is a trailing slash: /video/123, /video/123/ and
  // /video/123/my-show all pass.
  static const RE2& re = *new RE2("^/video/[0-9]+(?:/[a-zA-Z0-9][a-zA-Z0-9-]*)?/?$");
  return re;
}
const RE2& minutesPattern() {
  static const RE2& re = *new RE2("(?i)([0-9]{1,3})\\s*Min(?:\\.|uten)?");
  return re;
}
const RE2& isoDurationPattern() {
  // Applied to the text after "PT". Each part is optional but the order is fixed, so "5M30S"
  // matches and "30S5M" does not.
  static const RE2& re = *new RE2("^(?:([0-9]+)H)?(?:([0-9]+)M)?(?:([0-9]+)S)?$");
  return re;
}

constexpr std::string_view kSiteSuffixes[] = {" | ORF ON", " - ORF ON", " | ARD Mediathek", " - ARD Mediathek"};
// Split in two because the "B" of "Bild:" is a hex digit and would be read as part of the escape
// before it.
constexpr std::string_view kPhotoCreditMarker =
    "\xE3\x83\xBB"
    "Bild:";  // U+30FB, "Bild:"

// Decimal digits to a number; nullopt when it does not fit.
std::optional<std::int64_t> parseDigits(std::string_view digits) {
  std::int64_t value = 0;
  // A group that took no part in a match arrives empty and counts as zero, as the hours of "PT5M"
  // do.
  if (digits.empty()) return 0;
  auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || ptr != digits.data() + digits.size()) return std::nullopt;
  return value;
}

bool isHeading(const std::string& tag) { return tag == "h1" || tag == "h2" || tag == "h3" || tag == "h4"; }

// The first descendant element (not the node itself) with this tag.
template <typename Pred>
const HtmlNode* firstDescendant(const HtmlNode* node, Pred pred) {
  const HtmlNode* found = nullptr;
  // Returning false only skips the subtree of a node; the walk goes on with its siblings, so the
  // callback has to keep refusing once something is found.
  walkHTMLNodes(node, [&](const HtmlNode* n) {
    if (found != nullptr) return false;
    if (n != node && pred(n)) {
      found = n;
      return false;
    }
    return true;
  });
  return found;
}

std::string firstNonEmptyCleaned(std::initializer_list<std::string> texts) {
  for (const auto& t : texts) {
    std::string cleaned = cleanMediathekText(t);
    if (!cleaned.empty()) return cleaned;
  }
  return {};
}

}  // namespace

std::optional<std::string> resolveORFVideoURL(const WebURL& pageURL, std::string_view link) {
  auto ref = parseWebURL(trimView(link));
  if (!ref) return std::nullopt;
  WebURL url = resolveWebURL(pageURL, *ref);
  if (url.hasUserInfo || !url.port().empty() || url.scheme != "https") return std::nullopt;
  if (!equalFoldText(url.hostname(), kORFOnDemandHost)) return std::nullopt;
  if (!RE2::FullMatch(url.path, videoPagePathPattern())) return std::nullopt;
  // Without query and fragment, links to one video that differ only there compare equal in the
  // callers' duplicate checks.
  url.hasQuery = false;
  url.rawQuery.clear();
  url.hasFragment = false;
  url.rawFragment.clear();
  return url.toString();
}

// Prefers the first h1 with text, then the og:title, then the title element. The two fallbacks are
// collected during the same walk, since it is not yet known whether an h1 will follow.
std::string findMediathekPageTitle(const HtmlNode* document) {
  std::string h1, ogTitle, title;
  auto recordOther = [&](const HtmlNode* n, const std::string& tag) {
    if (tag == "meta" && ogTitle.empty() && equalFoldText(htmlAttribute(n, "property"), "og:title")) {
      ogTitle = cleanMediathekText(htmlAttribute(n, "content"));
    } else if (tag == "title" && title.empty()) {
      title = cleanMediathekText(htmlNodeText(n));
    }
  };
  walkHTMLNodes(document, [&](const HtmlNode* n) {
    if (!h1.empty()) return false;
    const std::string tag = htmlTagName(n);
    if (tag != "h1") {
      recordOther(n, tag);
      return true;
    }
    h1 = cleanMediathekText(htmlNodeText(n));
    if (!h1.empty()) return false;
    // Every h1 inside a blank one is blank too: its subtree is searched
    // once for the other two candidates instead of being read again for
    // each nested h1.
    walkHTMLNodes(n, [&](const HtmlNode* inner) {
      if (inner != n) recordOther(inner, htmlTagName(inner));
      return true;
    });
    return false;
  });
  std::string out = !h1.empty() ? h1 : !ogTitle.empty() ? ogTitle : title;
  // Each suffix is tried once, in list order, and the text is trimmed after each: "Die Show | ORF
  // ON" becomes "Die Show".
  for (std::string_view suffix : kSiteSuffixes) {
    if (out.ends_with(suffix)) out.resize(out.size() - suffix.size());
    out = std::string(trimView(out));
  }
  return out;
}

// Takes the first text found in this order: heading with itemprop "name", heading with a title
// class, first heading, the anchor's aria-label and title, then the first image's alt and title.
// Empty when none has text; the caller then falls back to the slug.
std::string findMediathekEntryTitle(const HtmlNode* anchor) {
  std::string itemprop, titleClass, first;
  walkHTMLNodes(anchor, [&](const HtmlNode* n) {
    if (!first.empty() && !itemprop.empty() && !titleClass.empty()) return false;
    if (n == anchor || !isHeading(htmlTagName(n))) return true;
    const bool fillsItemprop = itemprop.empty() && equalFoldText(htmlAttribute(n, "itemprop"), "name");
    const bool fillsTitleClass = titleClass.empty() && htmlClassContains(n, "title");
    // A heading's text is read only when it can still fill a choice, and a
    // blank heading's subtree holds only blank headings, so nested headings
    // never make the anchor's text be read over and over.
    if (!first.empty() && !fillsItemprop && !fillsTitleClass) return true;
    std::string text = cleanMediathekText(htmlNodeText(n));
    if (text.empty()) return false;
    if (first.empty()) first = text;
    if (fillsItemprop) itemprop = text;
    if (fillsTitleClass) titleClass = text;
    return true;
  });
  std::string title = firstNonEmptyCleaned(
      {itemprop, titleClass, first, htmlAttribute(anchor, "aria-label"), htmlAttribute(anchor, "title")});
  if (!title.empty()) return title;

  const HtmlNode* img = firstDescendant(anchor, [](const HtmlNode* n) { return htmlTagName(n) == "img"; });
  if (img == nullptr) return {};
  std::string text = firstNonEmptyCleaned({htmlAttribute(img, "alt"), htmlAttribute(img, "title")});
  // Cuts the photo credit off an image text, from the marker to the end. A text that starts with
  // the marker becomes empty.
  if (auto cut = text.find(kPhotoCreditMarker); cut != std::string::npos) text.resize(cut);
  return cleanMediathekText(text);
}

std::string findMediathekEntryThumbnail(const HtmlNode* anchor, const WebURL* pageURL) {
  std::string candidate;
  walkHTMLNodes(anchor, [&](const HtmlNode* n) {
    if (!candidate.empty()) return false;
    if (n == anchor || htmlTagName(n) != "img") return true;
    candidate = firstNonEmptyCleaned({htmlAttribute(n, "src"), htmlAttribute(n, "data-src")});
    if (candidate.empty()) {
      std::string srcset = htmlAttribute(n, "srcset");
      // The first srcset entry without its size: "a.jpg 320w, b.jpg 640w" gives "a.jpg 320w", then
      // "a.jpg". Without a comma or blank, find gives npos and substr keeps the whole text.
      std::string firstPart = collapseWhiteSpace(std::string_view(srcset).substr(0, srcset.find(',')));
      candidate = firstPart.substr(0, firstPart.find(' '));
    }
    return true;
  });
  if (candidate.empty()) return {};
  return normalizeMediathekImageURL(candidate, pageURL);
}

// Seconds from the first time element with a usable datetime, else from minutes in the text: "45
// Min." gives 45 * 60 = 2700. Zero means unknown.
std::int64_t findMediathekEntryDuration(const HtmlNode* anchor, std::string_view cleanedText) {
  std::int64_t seconds = 0;
  walkHTMLNodes(anchor, [&](const HtmlNode* n) {
    if (seconds > 0) return false;
    if (n != anchor && htmlTagName(n) == "time") seconds = parseSimpleISODuration(htmlAttribute(n, "datetime"));
    return true;
  });
  if (seconds > 0) return seconds;
  std::string minutes;
  if (RE2::PartialMatch(cleanedText, minutesPattern(), &minutes)) return parseDigits(minutes).value_or(0) * 60;
  return 0;
}

// "PT1H5M30S" gives 3600 + 300 + 30 = 3930. Days, fractions and a bare "PT" give 0, which callers
// treat as no duration.
std::int64_t parseSimpleISODuration(std::string_view text) {
  std::string upper = toUpperText(trimView(text));
  if (upper.size() < 2 || !upper.starts_with("PT")) return 0;
  std::string h, m, s;
  if (!RE2::FullMatch(std::string_view(upper).substr(2), isoDurationPattern(), &h, &m, &s)) return 0;
  auto hours = parseDigits(h);
  auto mins = parseDigits(m);
  auto secs = parseDigits(s);
  // Values that do not fit are no duration (and never overflow).
  constexpr std::int64_t kMaxPart = std::int64_t{1} << 40;
  if (!hours || !mins || !secs || *hours > kMaxPart || *mins > kMaxPart || *secs > kMaxPart) return 0;
  return *hours * 3600 + *mins * 60 + *secs;
}

// Sorts only when the numbering is complete: every entry has an episode, all or none have a
// season, and no number occurs twice. Otherwise the page order stays untouched, as a partial
// numbering gives no reliable order.
void sortMediathekEntriesByEpisodeIfComplete(std::vector<mediathekResolvedEntry>& entries) {
  if (entries.size() < 2) return;
  const bool seasons = entries.front().hasSeason;
  std::unordered_set<std::string> keys;
  for (const auto& e : entries) {
    if (!e.hasEpisode || e.hasSeason != seasons) return;
    // The colon keeps the pairs apart: season 1 episode 12 and season 11 episode 2 would both read
    // "112" without it.
    std::string key = seasons ? std::to_string(e.SeasonNumber) + ":" + std::to_string(e.EpisodeNumber)
                              : std::to_string(e.EpisodeNumber);
    if (!keys.insert(std::move(key)).second) return;
  }
  std::stable_sort(entries.begin(), entries.end(), [seasons](const auto& a, const auto& b) {
    if (seasons && a.SeasonNumber != b.SeasonNumber) return a.SeasonNumber < b.SeasonNumber;
    return a.EpisodeNumber < b.EpisodeNumber;
  });
}

// Parses one page. A page without video links is a success with no entries; only a null URL or a
// failed HTML parse is an error. DeclaredCount stays 0 when no count is found.
std::expected<mediathekCollectionResult, Error> parseORFCollectionHTML(std::string_view body, const WebURL* pageURL) {
  if (pageURL == nullptr) return std::unexpected(mediathekFailure("missing ORF collection page URL"));
  auto doc = HtmlDocument::parse(body);
  if (!doc) return std::unexpected(mediathekFailure("parse ORF collection HTML: " + doc.error().message()));
  const HtmlDocument& document = **doc;

  mediathekCollectionResult result;
  result.Title = findMediathekPageTitle(document.root());
  std::string count;
  if (RE2::PartialMatch(cleanMediathekText(htmlNodeText(document.root())), declaredCountPattern(), &count)) {
    result.DeclaredCount = parseDigits(count).value_or(0);
  }

  std::unordered_set<std::string> seen;
  walkHTMLNodes(document.root(), [&](const HtmlNode* n) {
    if (htmlTagName(n) != "a") return true;
    auto address = resolveORFVideoURL(*pageURL, htmlAttribute(n, "href"));
    if (!address) return false;
    // The first link to a video wins; later ones are dropped whole, even if they carry more text.
    if (!seen.insert(toLowerText(*address)).second) return false;

    mediathekResolvedEntry e;
    e.Title = findMediathekEntryTitle(n);
    if (e.Title.empty()) e.Title = titleFromMediathekSlug(lastURLPathSegment(*address));
    const std::string text = cleanMediathekText(htmlNodeText(n));
    // The title is put in front because it can come from an attribute or the slug and then is not
    // part of the anchor's text.
    SeasonAndEpisode numbers = seasonAndEpisodeFromText(e.Title + " " + text);
    e.Webpage = *address;
    e.Thumbnail = findMediathekEntryThumbnail(n, pageURL);
    e.Duration = findMediathekEntryDuration(n, text);
    e.Series = result.Title;
    e.SeasonNumber = numbers.season;
    e.EpisodeNumber = numbers.episode;
    e.hasSeason = numbers.hasSeason;
    e.hasEpisode = numbers.hasEpisode;
    e.isEpisode = numbers.hasSeason || numbers.hasEpisode;
    result.Entries.push_back(std::move(e));
    // Links nested in a video link are never read.
    return false;
  });
  if (!result.Entries.empty()) result.Thumbnail = result.Entries.front().Thumbnail;
  return result;
}

// Returns all pages merged, or the first error: a failed fetch or parse of a later page discards
// what was already read.
std::expected<mediathekCollectionResult, Error> resolveORFCollection(const CancelToken& ctx,
                                                                     const knownMediathekCollection& match,
                                                                     const MediathekFetcher& fetcher) {
  auto pageURL = parseWebURL(match.PageURL);
  if (!pageURL) return std::unexpected(mediathekFailure("parse ORF collection page URL \"" + match.PageURL + "\""));

  auto body = fetcher(ctx, match.PageURL);
  if (!body) return std::unexpected(body.error());
  auto first = parseORFCollectionHTML(*body, &*pageURL);
  if (!first) return std::unexpected(first.error());

  mediathekCollectionResult result;
  result.Title = first->Title;
  std::unordered_set<std::string> seen;
  // Has to run before the entries are moved away on the next step.
  for (const auto& e : first->Entries) seen.insert(toLowerText(e.Webpage));
  result.Entries = std::move(first->Entries);
  std::int64_t declared = first->DeclaredCount;

  for (int p = 2; p <= kORFSeriesLastPage; ++p) {
    const auto kept = static_cast<std::int64_t>(result.Entries.size());
    // A declared count of 0 ends the loop at once, so only the first page is read. With 45
    // declared and 20 per page, pages 2 and 3 bring the total to 40 and 45, and page 4 is not
    // fetched.
    if (kept >= declared || result.Entries.size() >= kMediathekMaxEntries) break;
    // A fresh copy for each round; it is also the base for relative links on that page.
    WebURL url = *pageURL;
    url.rawQuery = setURLQueryValue(url.rawQuery, "page", std::to_string(p));
    url.hasQuery = true;
    const std::string address = url.toString();
    auto pageBody = fetcher(ctx, address);
    if (!pageBody) return std::unexpected(pageBody.error());
    auto page = parseORFCollectionHTML(*pageBody, &url);
    if (!page) return std::unexpected(page.error());

    std::size_t added = 0;
    for (auto& e : page->Entries) {
      if (result.Entries.size() >= kMediathekMaxEntries) break;
      if (!seen.insert(toLowerText(e.Webpage)).second) continue;
      result.Entries.push_back(std::move(e));
      ++added;
    }
    // The maximum keeps the earlier count when a later page shows a smaller one or none.
    declared = std::max(declared, page->DeclaredCount);
    // A page with nothing but known videos ends the paging, so a server that repeats a page costs
    // one extra request at most.
    if (added == 0) break;
  }

  // Must come before the thumbnail is chosen, which is taken from the first entry in the final
  // order.
  sortMediathekEntriesByEpisodeIfComplete(result.Entries);
  result.Thumbnail = !result.Entries.empty() ? result.Entries.front().Thumbnail : first->Thumbnail;
  result.DeclaredCount = declared;
  return result;
}

}  // namespace kavrin
