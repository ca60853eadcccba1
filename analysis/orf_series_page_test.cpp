#include "analysis/orf_series_page.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "analysis/mediathek_links.h"
#include "testing/test_env.h"

namespace kavrin {
namespace {

constexpr const char* kSeries = "https://on.orf.at/sendereihe/1234/soko-donau";

WebURL pageURL() { return *parseWebURL(kSeries); }

std::expected<mediathekCollectionResult, Error> parse(const std::string& html) {
  WebURL base = pageURL();
  return parseORFCollectionHTML(html, &base);
}

// The first anchor of a snippet, for the per-anchor helpers.
struct Snippet {
  std::unique_ptr<HtmlDocument> doc;
  const HtmlNode* anchor = nullptr;
};
Snippet firstAnchor(const std::string& html) {
  Snippet s;
  s.doc = std::move(HtmlDocument::parse(html).value());
  walkHTMLNodes(s.doc->root(), [&](const HtmlNode* n) {
    if (s.anchor == nullptr && htmlTagName(n) == "a") s.anchor = n;
    return s.anchor == nullptr;
  });
  return s;
}

TEST(ORFSeriesPage, ReadsTheRecordedShape) {
  auto page = parse(testing::readFile(testing::sourceDir() / "testing/fixtures/mediathek/orf_series_page.html"));
  ASSERT_TRUE(page) << page.error().message();
  EXPECT_EQ(page->Title, "Soko Donau");
  EXPECT_EQ(page->DeclaredCount, 6);  // script and noscript texts do not count

  struct Want {
    std::string webpage, title, thumbnail;
    std::int64_t duration, season, episode;
  };
  const Want want[] = {
      {"https://on.orf.at/video/14212346/soko-donau-folge-2", "Staffel 1 Folge 2",
       "https://api-tvthek.orf.at/assets/segments/2/640.jpg", 2712, 1, 2},
      {"https://on.orf.at/video/14212345/soko-donau-folge-1", "Staffel 1 Folge 1",
       "https://on.orf.at/assets/segments/1.jpg", 2640, 1, 1},
      {"https://on.orf.at/video/14212347/soko-donau-folge-3", "Soko Donau: Folge 3",
       "https://on.orf.at/assets/segments/3-small.jpg", 3000, 2, 3},
      {"https://on.orf.at/video/14212348/", "14212348", "", 0, 0, 0},
      {"https://on.orf.at/video/14212349/staffel-2-folge-2", "Staffel 2 Folge 2", "", 0, 2, 2},
      {"https://on.orf.at/video/14212347/soko-donau-folge-3/", "Soko Donau Folge 3", "", 0, 0, 3},
  };
  ASSERT_EQ(page->Entries.size(), std::size(want));
  for (std::size_t i = 0; i < std::size(want); ++i) {
    const auto& e = page->Entries[i];
    const auto& w = want[i];
    SCOPED_TRACE(w.webpage);
    EXPECT_EQ(e.Webpage, w.webpage);
    EXPECT_EQ(e.Title, w.title);
    EXPECT_EQ(e.Thumbnail, w.thumbnail);
    EXPECT_EQ(e.Duration, w.duration);
    EXPECT_EQ(e.SeasonNumber, w.season);
    EXPECT_EQ(e.EpisodeNumber, w.episode);
    EXPECT_EQ(e.isEpisode, w.season > 0 || w.episode > 0);
    EXPECT_EQ(e.Series, "Soko Donau");
  }
  EXPECT_EQ(page->Thumbnail, want[0].thumbnail);
}

TEST(ORFSeriesPage, AcceptsOnlyVideoPagesOfTheSeriesHost) {
  WebURL base = pageURL();
  const std::pair<const char*, const char*> cases[] = {
      {"/video/123/folge-1", "https://on.orf.at/video/123/folge-1"},
      {" ../../video/123?x=1#t ", "https://on.orf.at/video/123"},
      {"https://ON.orf.at/video/123/", "https://ON.orf.at/video/123/"},
      {"//on.orf.at/video/9", "https://on.orf.at/video/9"},
      {"https://tvthek.orf.at/video/123", nullptr},
      {"https://www.on.orf.at/video/123", nullptr},
      {"/sendereihe/1234", nullptr},
      {"/profile/1", nullptr},
      {"https://on.orf.at:443/video/1", nullptr},
      {"https://a@on.orf.at/video/1", nullptr},
      {"http://on.orf.at/video/1", nullptr},
      {"/video/1/-x", nullptr},
      {"/video/x1", nullptr},
      {"javascript:void(0)", nullptr},
      {"", nullptr},
  };
  for (const auto& [link, want] : cases) {
    auto got = resolveORFVideoURL(base, link);
    if (want == nullptr) {
      EXPECT_FALSE(got) << link;
    } else {
      ASSERT_TRUE(got) << link;
      EXPECT_EQ(*got, want);
    }
  }
}

TEST(ORFSeriesPage, EntryTitlesPreferNamedHeadingsThenLabelsThenImages) {
  const std::pair<const char*, const char*> cases[] = {
      {R"(<a href="/video/1"><h2 class="teaser-title">Kommissar</h2><h3 itemprop="name">Folge 1</h3></a>)", "Folge 1"},
      {R"(<a href="/video/1"><h2 class="teaser-title">Kommissar</h2><h3>Folge 1</h3></a>)", "Kommissar"},
      {R"(<a href="/video/1"><h4> </h4><h3>Erste</h3><h2>Zweite</h2></a>)", "Erste"},
      {R"(<a href="/video/1"><h2>Erste</h2><div><h3 class="Card-Title">Zweite</h3></div></a>)", "Zweite"},
      {R"(<a href="/video/1"><h2> <div><h3> </h3></div></h2><h4 itemprop="NAME">Name</h4></a>)", "Name"},
      {R"(<a href="/video/1" aria-label=" Zur  Folge " title="T"><h5>Nicht</h5></a>)", "Zur Folge"},
      {R"(<a href="/video/1" title="Titel"></a>)", "Titel"},
      {R"(<a href="/video/1"><img alt="Tatort: Abschied・Bild: ORF/Name"></a>)", "Tatort: Abschied"},
      {R"(<a href="/video/1"><img alt=" " title="Nur Titel"><img alt="Zweites"></a>)", "Nur Titel"},
      {R"(<a href="/video/1">nur Text</a>)", ""},
  };
  for (const auto& [html, want] : cases) {
    auto s = firstAnchor(html);
    ASSERT_NE(s.anchor, nullptr) << html;
    EXPECT_EQ(findMediathekEntryTitle(s.anchor), want) << html;
  }
  // Without any title the link's slug names the entry.
  auto page = parse(R"(<a href="/video/7/folge-1">nur Text</a>)");
  ASSERT_TRUE(page);
  ASSERT_EQ(page->Entries.size(), 1u);
  EXPECT_EQ(page->Entries[0].Title, "Folge 1");
}

TEST(ORFSeriesPage, ThumbnailsAndDurations) {
  WebURL base = pageURL();
  const std::pair<const char*, const char*> images[] = {
      {R"(<a><img srcset="a.jpg 1x, b.jpg 2x"></a>)", "https://on.orf.at/sendereihe/1234/a.jpg"},
      {R"(<a><img src=""><img data-src="/d.jpg" src=" "></a>)", "https://on.orf.at/d.jpg"},
      {R"(<a><img src="https://img.test/{width}/x.jpg"></a>)", "https://img.test/640/x.jpg"},
      {R"(<a><img src="data:image/png;base64,AAA"><img src="/late.jpg"></a>)", ""},
      {R"(<a>kein Bild</a>)", ""},
  };
  for (const auto& [html, want] : images) {
    auto s = firstAnchor(html);
    EXPECT_EQ(findMediathekEntryThumbnail(s.anchor, &base), want) << html;
  }

  const std::pair<const char*, std::int64_t> durations[] = {
      {R"(<a><time datetime="PT1H2M3S"></time></a>)", 3723},
      {R"(<a><time datetime="pt45m"></time> 10 Min</a>)", 2700},
      {R"(<a><time datetime="P1D"></time> 45 Min</a>)", 2700},
      {R"(<a><time datetime="PT0S"></time><time datetime="PT5S"></time></a>)", 5},
      {R"(<a>Dauer: 90 Minuten</a>)", 5400},
      {R"(<a>keine Angabe</a>)", 0},
  };
  for (const auto& [html, want] : durations) {
    auto s = firstAnchor(html);
    EXPECT_EQ(findMediathekEntryDuration(s.anchor, htmlNodeText(s.anchor)), want) << html;
  }

  const std::pair<const char*, std::int64_t> iso[] = {
      {"PT1H2M3S", 3723}, {"PT45M", 2700}, {" pt10s ", 10},
      {"PT", 0},          {"P1D", 0},      {"PT1.5S", 0},
      {"PT1S2M", 0},      {"T1H", 0},      {"PT99999999999999999999H", 0},
  };
  for (const auto& [text, want] : iso) EXPECT_EQ(parseSimpleISODuration(text), want) << text;
}

TEST(ORFSeriesPage, PageTitlesAndSuffixes) {
  const std::pair<const char*, const char*> cases[] = {
      {"<title>Soko | ORF ON</title>", "Soko"},
      {"<title>Soko - ORF ON | ORF ON</title>", "Soko"},
      {"<title>Tatort - ARD Mediathek</title>", "Tatort"},
      {"<title>ORF ON | Soko</title>", "ORF ON | Soko"},
      {R"(<title>T</title><meta property="OG:Title" content=" Og  Titel ">)", "Og Titel"},
      {R"(<title>T</title><meta property="og:title" content="O"><h1> </h1><h1>Erste | ORF ON</h1><h1>Zweite</h1>)",
       "Erste"},
      {R"(<title>T</title><h1> <div><h1></h1><meta property="og:title" content="Og"></div></h1><h1>Spaet</h1>)",
       "Spaet"},
      {R"(<title>T</title><h1> <div><meta property="og:title" content="Og"></div></h1>)", "Og"},
      {"<p>nichts</p>", ""},
  };
  for (const auto& [html, want] : cases) {
    auto doc = HtmlDocument::parse(html);
    ASSERT_TRUE(doc);
    EXPECT_EQ(findMediathekPageTitle((*doc)->root()), want) << html;
  }
}

TEST(ORFSeriesPage, SortsByEpisodeOnlyWhenEveryEntryIsNumberedDistinctly) {
  auto entry = [](std::int64_t season, std::int64_t episode) {
    mediathekResolvedEntry e;
    e.Webpage = "s" + std::to_string(season) + "e" + std::to_string(episode);
    e.SeasonNumber = season;
    e.EpisodeNumber = episode;
    e.hasSeason = season > 0;
    e.hasEpisode = episode > 0;
    return e;
  };
  auto order = [](const std::vector<mediathekResolvedEntry>& list) {
    std::vector<std::string> out;
    for (const auto& e : list) out.push_back(e.Webpage);
    return out;
  };
  struct Case {
    std::vector<mediathekResolvedEntry> in;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {{entry(1, 2), entry(1, 1), entry(2, 1)}, {"s1e1", "s1e2", "s2e1"}},
      {{entry(0, 3), entry(0, 1), entry(0, 2)}, {"s0e1", "s0e2", "s0e3"}},
      {{entry(1, 2), entry(1, 0), entry(1, 1)}, {"s1e2", "s1e0", "s1e1"}},  // one without an episode
      {{entry(1, 2), entry(1, 1), entry(1, 1)}, {"s1e2", "s1e1", "s1e1"}},  // S1E1 twice
      {{entry(1, 2), entry(0, 1)}, {"s1e2", "s0e1"}},                       // seasons mixed
  };
  for (const auto& c : cases) {
    auto list = c.in;
    sortMediathekEntriesByEpisodeIfComplete(list);
    EXPECT_EQ(order(list), c.want);
  }
}

TEST(ORFSeriesPage, DeeplyNestedPagesAreRefusedQuickly) {
  // Nested a million deep (a body near the 4 MiB cap): refused before the
  // parser, whose scope checks would take hours on it. Parse times here
  // are the thread's CPU time, the measure of the parser's own budget,
  // which a busy machine's waiting does not inflate.
  std::string deep = "<html><body>";
  for (int i = 0; i < 1'000'000; ++i) deep += "<i>";
  deep += R"(<a href="/video/1/tief">Tief</a>)";
  auto used = testing::threadCpuTime();
  auto refused = parse(deep);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "parse ORF collection HTML: the document nests more than 512 elements deep");
  EXPECT_LT(testing::threadCpuTime() - used, testing::scaledLimit(std::chrono::seconds(5)));

  // Just under the limit, with the rest of 4 MiB in siblings, still parses
  // and finds the link at the bottom. The siblings carry text: the same
  // bytes as empty elements took most of the parser's CPU budget, and
  // under the sanitizers nearly all of it.
  std::string wide = "<html><body>";
  for (int i = 0; i < 500; ++i) wide += "<div>";
  const std::string sibling = "<span>" + std::string(200, 'w') + "</span>";
  while (wide.size() < 4'000'000) wide += sibling;
  wide += R"(<a href="/video/2/breit">Breit</a>)";
  used = testing::threadCpuTime();
  auto page = parse(wide);
  ASSERT_TRUE(page) << page.error().message();
  ASSERT_EQ(page->Entries.size(), 1u);
  EXPECT_EQ(page->Entries[0].Webpage, "https://on.orf.at/video/2/breit");
  EXPECT_LT(testing::threadCpuTime() - used, testing::scaledLimit(std::chrono::seconds(15)));
}

TEST(ORFSeriesPage, NestedHeadingsAreReadOnce) {
  // Blank page headings around 500 KB of white space and entry headings
  // around 500 KB of text, nested `depth` deep. Reading each heading's whole
  // subtree again made the nested page take hundreds of times as long as
  // the same bytes with one level. Times are the thread's CPU time, which a
  // busy machine's waiting does not inflate.
  auto page = [](int depth) {
    std::string html = "<html><body>";
    for (int i = 0; i < depth; ++i) html += "<h1><div>";
    html += std::string(500'000, ' ');
    for (int i = 0; i < depth; ++i) html += "</div></h1>";
    html += R"(<title>Serie</title><p>1 Video</p><a href="/video/3/tief">)";
    for (int i = 0; i < depth; ++i) html += "<h2><div>";
    html += std::string(500'000, 'x');
    for (int i = 0; i < depth; ++i) html += "</div></h2>";
    return html + "</a>";
  };
  using std::chrono::milliseconds;
  const auto ms = [](std::chrono::nanoseconds t) { return std::chrono::duration_cast<milliseconds>(t).count(); };
  // The whole page, read as the analysis reads it.
  auto timedParse = [](const std::string& html) {
    const auto used = testing::threadCpuTime();
    auto result = parse(html);
    const auto took = testing::threadCpuTime() - used;
    EXPECT_TRUE(result) << result.error().message();
    if (result) {
      EXPECT_EQ(result->Title, "Serie");
      EXPECT_EQ(result->Entries.size(), 1u);
      if (!result->Entries.empty()) {
        EXPECT_EQ(result->Entries[0].Title.size(), 500'000u);
      }
    }
    return took;
  };
  // The headings' readers alone, on a page parsed beforehand: without the
  // parser's share, a heading read twice is plain to see.
  auto timedReads = [](const std::string& html) {
    const Snippet snippet = firstAnchor(html);
    EXPECT_NE(snippet.anchor, nullptr);
    if (snippet.anchor == nullptr) return std::chrono::nanoseconds(0);
    const auto used = testing::threadCpuTime();
    const std::string title = findMediathekPageTitle(snippet.doc->root());
    const std::string entry = findMediathekEntryTitle(snippet.anchor);
    const auto took = testing::threadCpuTime() - used;
    EXPECT_EQ(title, "Serie");
    EXPECT_EQ(entry.size(), 500'000u);
    return took;
  };
  const std::string flatPage = page(1);
  const std::string nestedPage = page(240);
  // A first parse pays for the heap's fresh pages; no timed one should.
  timedParse(nestedPage);
  const auto flat = timedParse(flatPage);
  const auto nested = timedParse(nestedPage);
  EXPECT_LT(nested, 4 * flat + testing::scaledLimit(milliseconds(150)))
      << "flat " << ms(flat) << " ms, nested " << ms(nested) << " ms";
  const auto flatReads = timedReads(flatPage);
  const auto nestedReads = timedReads(nestedPage);
  EXPECT_LT(nestedReads, 4 * flatReads + testing::scaledLimit(milliseconds(50)))
      << "flat " << ms(flatReads) << " ms, nested " << ms(nestedReads) << " ms";
}

TEST(ORFSeriesPage, NestingEstimateFollowsTheMarkup) {
  auto nested = [](const std::string& open, int n, const std::string& close = "") {
    std::string out;
    for (int i = 0; i < n; ++i) out += open;
    for (int i = 0; i < n; ++i) out += close;
    return out;
  };
  // Depth 6 against a limit of 5: whether the estimate passes it.
  const std::pair<std::string, bool> cases[] = {
      {nested("<div>", 5), false},
      {nested("<div>", 6), true},
      {nested("<DIV class='a>b'>", 6), true},
      {nested("<div title=a\"b>", 6), true},  // a quote inside a name opens no value
      {nested("<div>", 6, "</div>"), true},
      {nested("<div/>", 6), true},  // in HTML the slash closes nothing
      {nested("<div></div>", 100), false},
      {nested("<img src=x>", 100) + nested("<br/>", 100) + nested("<p>", 100) + nested("<li>", 100), false},
      {"<script>" + nested("<div>", 100) + "</script>", false},
      {"<script>" + nested("</scriptx><div>", 6) + "</script>", false},
      {"<!--" + nested("<div>", 100) + "-->", false},
      {"<!---->" + nested("<div>", 6), true},  // an empty comment ends at once
      {"<div><span><b>" + nested("</b></span></div><div><span><b>", 50), false},
      // Self-closing tags inside <svg> and <math> open nothing.
      {nested("<svg><path d='x'/><path/>", 1, "</svg>") + nested("<i>", 3), false},
      {"<svg>" + nested("<path d='m0 0'/>", 100) + "</svg>", false},
      {"<svg>" + nested("<g>", 6), true},
      // A breakout tag leaves the <svg>.
      {"<svg><g><g><g><p>" + nested("<b>", 3), false},
      // A new <a> closes the open one, and so do <button> and <nobr>.
      {nested("<a href=x>text", 100), false},
      {nested("<button>", 100) + nested("<nobr>", 100), false},
      {nested("<a>", 6, "</a>"), false},
      // </li>, </p> and </dd> close the inline elements still open inside.
      {"<ul>" + nested("<li><a href=x><span><b>entry</li>", 100) + "</ul>", false},
      {nested("<p><span><i>text</p>", 100), false},
      {"<dl>" + nested("<dt><b>term<dd><i>text</dd>", 100) + "</dl>", false},
      // A new <li> closes the open one across its inline children, not
      // across a nested list.
      {"<ul>" + nested("<li><span><b>entry", 100), false},
      {nested("<ul><li>", 3), true},
      // Block start tags close an open <p>; headings close an open heading.
      {nested("<p><span>text<div>", 6), true},
      {nested("<p><i><div></div>", 100), false},
      {nested("<h2>", 100) + nested("<div><h3>title</h2></div>", 100), false},
      // Table cells and rows close the open ones; outside a table they
      // open nothing.
      {"<table>" + nested("<tr><td><b>x<td><i>y", 100) + "</table>", false},
      {nested("<td><tr><tbody>", 100), false},
      {nested("<table><tr><td>", 2), true},
      // Inside <select> only options count.
      {"<select>" + nested("<div><option><b>", 100) + "</select>", false},
      {nested("<form>", 100), false},
      {nested("<option>", 100), false},
      {"<select>" + nested("<optgroup><option><option>", 100) + "</select>", false},
  };
  for (const auto& [html, want] : cases) EXPECT_EQ(htmlNestingExceeds(html, 5), want) << html;
}

TEST(ORFSeriesPage, WidePagesWithImplicitlyClosedElementsAreRead) {
  // Real pages that are wide, not deep: list items whose inline elements
  // </li> closes, an inline icon sprite of many paths, links left unclosed.
  // Each holds 600 elements that a count of start tags would have taken
  // for 600 levels.
  std::string items = "<html><body><h1>Soko Donau</h1><p>600 Videos</p><main><ul class=teasers>";
  for (int i = 1; i <= 600; ++i) {
    items += "<li class=teaser><a href=\"/video/" + std::to_string(i) + "/folge-" + std::to_string(i) +
             "\"><figure><img src=t.jpg></figure><span class=meta><b>Folge " + std::to_string(i) + "</li>";
  }
  items += "</ul></main></body></html>";
  std::string sprite = "<html><body><svg width=0 height=0><defs>";
  for (int i = 0; i < 600; ++i) sprite += "<path id=p" + std::to_string(i) + " d='M0 0L1 1'/>";
  sprite += R"(</defs></svg><a href="/video/7/sieben">Sieben</a></body></html>)";
  std::string links = "<html><body><nav>";
  for (int i = 1; i <= 600; ++i) links += "<a href=\"/video/" + std::to_string(i) + "\">" + std::to_string(i);
  links += "</nav></body></html>";

  auto page = parse(items);
  ASSERT_TRUE(page) << page.error().message();
  ASSERT_EQ(page->Entries.size(), 600u);
  EXPECT_EQ(page->Entries[599].Webpage, "https://on.orf.at/video/600/folge-600");
  EXPECT_EQ(page->Entries[599].EpisodeNumber, 600);

  page = parse(sprite);
  ASSERT_TRUE(page) << page.error().message();
  ASSERT_EQ(page->Entries.size(), 1u);

  page = parse(links);
  ASSERT_TRUE(page) << page.error().message();
  EXPECT_EQ(page->Entries.size(), 600u);
}

TEST(ORFSeriesPage, CostlyMarkupEndsWithinTheParseBudget) {
  struct Case {
    std::string name;
    std::string html;
    std::string error;
  };
  std::vector<Case> cases;
  // One tag with attributes of 4 MiB: the parser compares each new
  // attribute with all before it (hours of work).
  std::string attributes = "<html><body><a ";
  for (int i = 0; attributes.size() < 4'000'000; ++i) attributes += "a" + std::to_string(i) + " ";
  cases.push_back({"attributes", attributes + ">", "the document takes too much time or memory to parse"});
  // 500 formatting elements that a </p> closes and that the parser
  // reopens for every later block: gigabytes of elements.
  std::string reopened = "<html><body><p>";
  for (int i = 0; i < 500; ++i) reopened += "<b id=" + std::to_string(i) + ">";
  reopened += "</p>";
  while (reopened.size() < 4'000'000) reopened += "<div>x</div>";
  cases.push_back({"reopened", reopened, "the document takes too much time or memory to parse"});
  // Formatting elements that are reopened inside each other: the estimate
  // sees at most 301 levels, the parser builds more than 600.
  std::string stacked = "<html><body>";
  for (int group = 0; group < 2; ++group) {
    stacked += "<p>";
    for (int i = 0; i < 300; ++i) stacked += "<b id=" + std::to_string(group * 300 + i) + ">";
    stacked += "</p>";
  }
  stacked += R"(x<a href="/video/1/tief">Tief</a>)";
  cases.push_back({"stacked", stacked, "the document nests more than 512 elements deep"});

  // The budget is CPU time: so is the bound, which a busy machine's
  // waiting does not inflate.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto used = testing::threadCpuTime();
    auto refused = parse(c.html);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "parse ORF collection HTML: " + c.error);
    EXPECT_LT(testing::threadCpuTime() - used, kavrin::testing::scaledLimit(std::chrono::seconds(15)));
  }
}

TEST(ORFSeriesPage, AParserFailureEndsTheParseNotTheProgram) {
  // Gumbo fails an internal assertion on this markup (and would abort).
  auto failed = parse("<html><body><table><svg><select><title><select></table>");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "parse ORF collection HTML: the parser failed on the document");
  // The next page parses as usual.
  auto page = parse(R"(<html><body><a href="/video/1/eins">Eins</a></body></html>)");
  ASSERT_TRUE(page) << page.error().message();
  EXPECT_EQ(page->Entries.size(), 1u);
}

TEST(ORFSeriesPageDeathTest, AnAbortOutsideAParseStillEndsTheProcess) {
  ASSERT_TRUE(parse("<p>x"));  // the parser's guard is in place
  EXPECT_DEATH(std::abort(), "");
}

TEST(ORFSeriesPage, NeedsAPageURL) {
  auto page = parseORFCollectionHTML("<a href=\"/video/1\"></a>", nullptr);
  ASSERT_FALSE(page);
  EXPECT_EQ(page.error().message(), "missing ORF collection page URL");
}

}  // namespace
}  // namespace kavrin
