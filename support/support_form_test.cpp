/*
 * Exercises the support form from the Base64 layer up to the JSON body. The first tests take the
 * helpers one at a time (text cleaning, screenshot names and data, address shape), and later ones
 * run the complete check, which calls those same helpers on a form and changes it in place. Most
 * tests walk a table of inputs with the expected result, where a null error means the input must
 * pass. The sample images are a real signature followed by filler, because the checks look no
 * further than the leading bytes.
 */
#include "support/support_form.h"

#include <gtest/gtest.h>

#include <string>

#include "text/base64.h"

namespace kavrin {
namespace {

// The PNG signature is eight bytes and ends in a line feed; the filler after it is not image data.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "rest of the image";
const std::string kJpeg = "\xFF\xD8\xFF\xE0 jpeg";
// The length is given because the size field holds zero bytes, which would end a plain literal
// after "RIFF\x10". The 16 bytes are "RIFF", four size bytes, "WEBP" at offset 8, where the check
// looks for it, and "VP8 ".
const std::string kWebp = std::string("RIFF\x10\0\0\0WEBPVP8 ", 16) + std::string(8, 'w');

TEST(SupportBase64, DecodesStandardBase64WithFillAndLineBreaks) {
  EXPECT_EQ(decodeBase64("aGVsbG8="), "hello");
  // Line breaks inside the data are skipped, but a space is not: "aGVs bG8=" is among the refused
  // inputs below.
  EXPECT_EQ(decodeBase64("aGVs\r\nbG8h"), "hello!");
  EXPECT_EQ(decodeBase64("aGk="), "hi");
  EXPECT_EQ(decodeBase64("aA=="), "h");
  EXPECT_EQ(decodeBase64(""), "");
  // Refused are missing fill, a single digit before the fill, data after the fill, the URL
  // alphabet's "-" and "_", a space, and fill at the start.
  for (const char* bad : {"aGVsbG8", "aGk", "a===", "aA=a", "aA==aA==", "a-_b", "aGVs bG8=", "=aGk"}) {
    EXPECT_FALSE(decodeBase64(bad)) << bad;
  }
  // Lengths 0 to 3 cover each kind of ending: no fill, two fill signs for one byte, one for two
  // bytes, none for three. The PNG sample adds bytes above 0x7F.
  for (const std::string& bytes : {std::string(""), std::string("a"), std::string("ab"), std::string("abc"), kPng}) {
    EXPECT_EQ(decodeBase64(encodeBase64(bytes)), bytes);
  }
  EXPECT_EQ(encodeBase64("hello"), "aGVsbG8=");
}

TEST(SupportForm, TextIsTrimmedWithLineFeedsAndCutToItsBytes) {
  // A limit of 0 means no cut. A carriage return swallows a line feed only when that follows it,
  // so "\r\n" becomes one line feed but "\n\r" becomes two.
  EXPECT_EQ(cleanSupportText("  a\r\nb\rc\n\r d  ", 0), "a\nb\nc\n\n d");
  EXPECT_EQ(cleanSupportText(std::string(6000, 'x'), 5000).size(), 5000u);
  // The cut may split a character; no second trim follows.
  EXPECT_EQ(cleanSupportText("ab\xC3\xBC", 3), "ab\xC3");
  EXPECT_EQ(cleanSupportText("ab cd", 3), "ab ");
}

// Nothing of the picture's own name is sent: it could name a person, a
// machine or a place.
TEST(SupportForm, ScreenshotsGoUnderANeutralNameWithTheirExtension) {
  // A known extension in the name decides first, whatever its case, and ".jpeg" stays ".jpeg".
  // Without one the type decides, and a type that is neither JPEG nor WebP, such as "image/gif",
  // ends up as ".png".
  const struct {
    std::string name;
    std::string type;
    std::string cleaned;
  } cases[] = {
      {"../shot", "image/webp", "kavrin-screenshot.webp"},
      {"", "image/jpeg", "kavrin-screenshot.jpg"},
      {"SHOT.PNG", "image/png", "kavrin-screenshot.png"},
      {"Screenshot 192.168.178.20.png", "image/png", "kavrin-screenshot.png"},
      {"juergens-nas.fritz.box.png", "image/png", "kavrin-screenshot.png"},
      {"Jürgen_Müller.jpeg", "image/jpeg", "kavrin-screenshot.jpeg"},
      {"/home/Jürgen Müller/Bilder/x.webp", "image/webp", "kavrin-screenshot.webp"},
      {"a/b", "image/gif", "kavrin-screenshot.png"},
      {std::string(130, 'n') + ".png", "image/png", "kavrin-screenshot.png"},
  };
  for (const auto& c : cases) EXPECT_EQ(cleanSupportScreenshotName(c.name, c.type), c.cleaned) << c.name;
}

TEST(SupportForm, ScreenshotsAreCheckedTypeDataSizeAndBytes) {
  // The rows follow the order of the checks: missing data, then type, then Base64, then signature.
  // "====" fails in decoding, so it gets the unreadable text and not the one for an empty image.
  // "RIFF....AVI LIST" starts like a WebP file but has "AVI " at offset 8.
  const struct {
    const char* what;
    std::string name;
    std::string type;
    std::string data;
    const char* error;
  } cases[] = {
      {"none", "", "", "", nullptr},
      {"png", "shot.png", "image/png", encodeBase64(kPng), nullptr},
      {"jpeg", "shot", "image/jpeg", encodeBase64(kJpeg), nullptr},
      {"webp", "shot", "image/webp", encodeBase64(kWebp), nullptr},
      {"with line breaks", "shot.png", "image/png", encodeBase64(kPng).insert(4, "\r\n").insert(12, "\n"), nullptr},
      {"a name without data", "shot.png", "", "", "Der Screenshot konnte nicht gelesen werden."},
      {"type in capitals", "shot.png", "IMAGE/PNG", encodeBase64(kPng),
       "Bitte wähle einen Screenshot als PNG, JPG oder WebP aus."},
      {"gif", "shot.gif", "image/gif", encodeBase64("GIF89a"),
       "Bitte wähle einen Screenshot als PNG, JPG oder WebP aus."},
      {"broken Base64", "shot.png", "image/png", "not base64!", "Der Screenshot konnte nicht gelesen werden."},
      {"empty image", "shot.png", "image/png", "====", "Der Screenshot konnte nicht gelesen werden."},
      {"jpeg bytes called png", "shot.png", "image/png", encodeBase64(kJpeg),
       "Bitte wähle einen Screenshot als PNG, JPG oder WebP aus."},
      {"text called webp", "shot.webp", "image/webp", encodeBase64("RIFF....AVI LIST"),
       "Bitte wähle einen Screenshot als PNG, JPG oder WebP aus."},
  };
  for (const auto& c : cases) {
    auto checked = validateSupportScreenshot(c.name, c.type, c.data);
    if (c.error == nullptr) {
      ASSERT_TRUE(checked) << c.what << ": " << checked.error().message();
      // The data sent is encoded anew from the decoded bytes, so line breaks in the input are
      // gone.
      EXPECT_EQ(checked->base64.find_first_of("\r\n"), std::string::npos) << c.what;
    } else {
      // An accepted value has no error to read, so a word takes its place and the comparison fails
      // with a readable result.
      EXPECT_EQ(checked ? std::string("accepted") : checked.error().message(), c.error) << c.what;
    }
  }
  auto sent = validateSupportScreenshot(" ../shot ", "image/webp", encodeBase64(kWebp));
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->fileName, "kavrin-screenshot.webp");
  EXPECT_EQ(sent->base64, encodeBase64(kWebp));
}

TEST(SupportForm, FourMebibytesAreTheLargestScreenshot) {
  std::string image = kPng;
  // Growing the PNG sample keeps its signature, so the size alone decides. The limit counts
  // decoded bytes: 4,194,304 of them pass although their Base64 is 5,592,408 characters long, and
  // one byte more is refused.
  image.resize(4'194'304, 'x');
  EXPECT_TRUE(validateSupportScreenshot("big.png", "image/png", encodeBase64(image)));
  image.push_back('x');
  auto refused = validateSupportScreenshot("big.png", "image/png", encodeBase64(image));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "Der Screenshot ist zu groß. Bitte maximal 4 MB anhängen.");
  // With a name and type set, empty data is a refusal; it counts as no screenshot when the name
  // and type are empty too.
  auto empty = validateSupportScreenshot("e.png", "image/png", "");
  ASSERT_FALSE(empty);
}

TEST(SupportForm, EmailAddressesNeedTheirShape) {
  // The shape is loose on purpose of the pattern: letters outside ASCII pass, and so does "b..c",
  // since its first dot has a byte on both sides.
  for (const char* ok : {"a@b.c", "anna.berg@example.org", "x@y.z.w", "ü@ö.de", "a@b..c"}) {
    EXPECT_TRUE(looksLikeSupportEmail(ok)) << ok;
  }
  // "a@.c" and "a@b." have their dot at an edge of the domain. The trailing tab is refused here
  // because this function does not trim; the form check trims before calling it.
  for (const char* bad : {"a@b", "ab.c", "@b.c", "a@.c", "a@b.", "a b@c.d", "a@b@c.d", "a@b.c\t", ""}) {
    EXPECT_FALSE(looksLikeSupportEmail(bad)) << bad;
  }
}

TEST(SupportForm, ChecksRunInTheirOrderOnCleanedFields) {
  const SupportRequest valid{.name = "Anna", .email = "anna@example.org", .subject = "Frage", .message = "Hallo"};
  // The changes are lambdas without captures, so they fit a plain function pointer. In the long
  // address row "a@" and 158 letters fill the 160 bytes, so the cut removes ".example" and with it
  // the dot the shape needs.
  const struct {
    const char* what;
    void (*change)(SupportRequest&);
    const char* error;
  } cases[] = {
      {"valid", [](SupportRequest&) {}, nullptr},
      {"blank name", [](SupportRequest& r) { r.name = "   "; }, "Bitte gib deinen Namen ein."},
      {"bad screenshot before a blank name",
       [](SupportRequest& r) {
         // The name is wrong as well, so this row shows that the screenshot's error is reported
         // first.
         r.name = "";
         r.screenshotMimeType = "IMAGE/PNG";
         r.screenshotBase64 = "aGk=";
       },
       "Bitte wähle einen Screenshot als PNG, JPG oder WebP aus."},
      {"address without a dot", [](SupportRequest& r) { r.email = "a@b"; },
       "Bitte gib eine gültige E-Mail-Adresse ein."},
      {"address cut to 160 bytes, then tested",
       [](SupportRequest& r) { r.email = "a@" + std::string(158, 'b') + ".example"; },
       "Bitte gib eine gültige E-Mail-Adresse ein."},
      {"no subject", [](SupportRequest& r) { r.subject = "\r\n"; }, "Bitte gib einen Betreff ein."},
      {"no message", [](SupportRequest& r) { r.message = ""; }, "Bitte gib eine Nachricht ein."},
  };
  for (const auto& c : cases) {
    // The check rewrites the form it is given, so each row starts from a new copy.
    SupportRequest r = valid;
    c.change(r);
    auto checked = cleanAndCheckSupportForm(r);
    if (c.error == nullptr) {
      EXPECT_TRUE(checked) << c.what;
    } else {
      EXPECT_EQ(checked ? std::string("accepted") : checked.error().message(), c.error) << c.what;
    }
  }

  SupportRequest long_ = valid;
  long_.message = std::string(6000, 'm');
  // The page cannot supply a report of its own: the check clears this field even on a form it
  // accepts.
  long_.diagnosticBase64 = "from the page";
  ASSERT_TRUE(cleanAndCheckSupportForm(long_));
  EXPECT_EQ(long_.message.size(), 5000u);
  EXPECT_EQ(long_.diagnosticBase64, "");
}

// The page's language goes as one of the page's codes or not at all: a
// value that is none (the machine's name where the page's language
// belongs) is left out whole, never cut into a piece of itself.
TEST(SupportForm, ThePagesLanguageIsOneOfItsCodesOrLeftOut) {
  // The value must equal a code as a whole after trimming and lowering, so starting with "de" is
  // not enough.
  const std::pair<const char*, const char*> cases[] = {
      {"de", "de"}, {" EN ", "en"}, {"", ""}, {"fr", ""}, {"de Bjoerns-Laptop", ""}, {"Bjoerns-Laptop", ""},
  };
  for (const auto& [given, sent] : cases) EXPECT_EQ(supportPageLanguage(given), sent) << given;
  SupportRequest r{.name = "A", .email = "a@b.c", .subject = "S", .message = "M", .appLanguage = "de Bjoerns-Lapto"};
  // An unknown language is dropped without refusing the form.
  ASSERT_TRUE(cleanAndCheckSupportForm(r));
  EXPECT_EQ(r.appLanguage, "");
}

TEST(SupportForm, TheBodyKeepsItsKeyOrderAndLeavesEmptyExtrasOut) {
  SupportRequest r{
      .name = "A", .email = "a@b.c", .subject = "S", .message = "M", .appVersion = "V1.9.24", .appLanguage = "de"};
  // The version is a plain field, while the screenshot and diagnostic fields are left out when
  // empty; a false includeDiagnostic counts as empty too.
  EXPECT_EQ(dumpJson(toJson(r)),
            R"({"name":"A","email":"a@b.c","subject":"S","message":"M","appVersion":"V1.9.24","appLanguage":"de"})");
  r.name = "ab\xC3";  // a character cut in half goes out as U+FFFD
  // Fifteen bytes reach just past the closing quote: eleven up to "ab", three for U+FFFD and the
  // quote itself. The half character that a byte cut leaves therefore still gives valid JSON.
  EXPECT_EQ(dumpJson(toJson(r)).substr(0, 15), "{\"name\":\"ab\xEF\xBF\xBD\"");
}

}  // namespace
}  // namespace kavrin
