/*
 * Checks a plug-in package in memory: it is read whole from a descriptor, one member is unpacked,
 * and its text is searched for two class definitions. The zip reader starts from the end record,
 * walks the directory to the wanted name and only then goes to the entry's local header and data.
 * Offsets taken from the archive are compared with its size before they are followed.
 */
#include "download/plugin_package.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <unistd.h>
#include <zlib.h>

#include "base/file_io.h"

namespace kavrin {

namespace {

constexpr std::int64_t kMaxPackageBytes = 8u << 20;
// inflateRaw allocates the size the directory claims, so that claim is held to this limit first.
constexpr std::size_t kMaxModuleBytes = 1u << 20;
// The three signatures as little-endian numbers: in the file each one starts with the letters
// "PK".
constexpr std::uint32_t kEndOfDirectory = 0x06054b50;
constexpr std::uint32_t kDirectoryEntry = 0x02014b50;
constexpr std::uint32_t kLocalHeader = 0x04034b50;
// Sizes of the fixed parts only; names, extra fields and comments follow them with lengths of
// their own.
constexpr std::size_t kEndOfDirectorySize = 22;
constexpr std::size_t kDirectoryEntrySize = 46;
constexpr std::size_t kLocalHeaderSize = 30;

// The bytes 34 12 (hex) give 0x1234. Going through unsigned char keeps a byte from 0x80 up from
// being sign-extended into the higher bits. The caller makes sure that both bytes exist.
std::uint32_t le16(std::string_view b, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8;
}
std::uint32_t le32(std::string_view b, std::size_t at) { return le16(b, at) | le16(b, at + 2) << 16; }

std::expected<std::string, Error> inflateRaw(std::string_view data, std::size_t expected) {
  if (expected > kMaxModuleBytes) return std::unexpected(Error("Modul zu groß"));
  std::string out(expected, '\0');
  z_stream z{};
  // Negative window bits select raw deflate data without a zlib header, which is how zip stores
  // it.
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return std::unexpected(Error("zlib nicht verfügbar"));
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  // One call is enough, as all input and the full output space are there. Data longer than claimed
  // never reaches the stream end; shorter data fails the comparison of the total.
  const int rc = inflate(&z, Z_FINISH);
  const bool whole = rc == Z_STREAM_END && z.total_out == expected;
  inflateEnd(&z);
  if (!whole) return std::unexpected(Error("Modul ist beschädigt"));
  return out;
}

}  // namespace

std::expected<std::string, Error> zipMemberContent(std::string_view zip, std::string_view member) {
  auto fail = [](const char* text) { return std::unexpected(Error(text)); };
  if (zip.size() < kEndOfDirectorySize) return fail("keine ZIP-Datei");
  // The end record is last, followed by a comment of at most 65535 bytes.
  std::size_t end = std::string_view::npos;
  // For 100000 bytes the search goes down to 100000 - 22 - 65535 = 34443.
  const std::size_t lowest = zip.size() > kEndOfDirectorySize + 0xFFFF ? zip.size() - kEndOfDirectorySize - 0xFFFF : 0;
  // Starts one too high because the condition counts down before the body runs; this way position
  // 0 is still tried and the unsigned counter ends the loop there.
  for (std::size_t at = zip.size() - kEndOfDirectorySize + 1; at-- > lowest;) {
    if (le32(zip, at) == kEndOfDirectory) {
      end = at;
      break;
    }
  }
  if (end == std::string_view::npos) return fail("keine ZIP-Datei");
  const std::uint32_t entries = le16(zip, end + 10);
  const std::uint32_t dirSize = le32(zip, end + 12);
  const std::uint32_t dirOffset = le32(zip, end + 16);
  // These maximum values mark fields whose real content is in ZIP64 records.
  if (dirOffset == 0xFFFFFFFF || entries == 0xFFFF) return fail("ZIP64 wird nicht gelesen");
  // Added in the wider type, so that two large 32-bit values do not wrap to a small sum.
  if (static_cast<std::size_t>(dirOffset) + dirSize > end) return fail("ZIP-Verzeichnis ist beschädigt");

  std::size_t at = dirOffset;
  for (std::uint32_t i = 0; i < entries; ++i) {
    if (at + kDirectoryEntrySize > end || le32(zip, at) != kDirectoryEntry)
      return fail("ZIP-Verzeichnis ist beschädigt");
    const std::uint32_t method = le16(zip, at + 10);
    const std::uint32_t packed = le32(zip, at + 20);
    const std::uint32_t size = le32(zip, at + 24);
    const std::uint32_t nameLength = le16(zip, at + 28);
    const std::uint32_t extraLength = le16(zip, at + 30);
    const std::uint32_t commentLength = le16(zip, at + 32);
    const std::uint32_t local = le32(zip, at + 42);
    if (at + kDirectoryEntrySize + nameLength > end) return fail("ZIP-Verzeichnis ist beschädigt");
    const std::string_view name = zip.substr(at + kDirectoryEntrySize, nameLength);
    // Moves on before the name is compared, so that the continue below lands on the next entry.
    at += kDirectoryEntrySize + nameLength + extraLength + commentLength;
    if (name != member) continue;

    if (static_cast<std::size_t>(local) + kLocalHeaderSize > zip.size() || le32(zip, local) != kLocalHeader) {
      return fail("ZIP-Eintrag ist beschädigt");
    }
    // The local header has its own name and extra lengths, and the extra field may differ from the
    // one in the directory.
    const std::size_t data =
        static_cast<std::size_t>(local) + kLocalHeaderSize + le16(zip, local + 26) + le16(zip, local + 28);
    if (data + packed > zip.size()) return fail("ZIP-Eintrag ist beschädigt");
    const std::string_view bytes = zip.substr(data, packed);
    // Method 0 is stored data, so both sizes have to agree; method 8 is deflate.
    if (method == 0) {
      if (packed != size) return fail("ZIP-Eintrag ist beschädigt");
      return std::string(bytes);
    }
    if (method == 8) return inflateRaw(bytes, size);
    return fail("ZIP-Kompression wird nicht gelesen");
  }
  return fail("Modul fehlt im Paket");
}

std::expected<void, Error> checkCompatibilityPluginPackage(int fd) {
  auto zip = readSmallFile(fd, "Paket", kMaxPackageBytes);
  if (!zip) {
    if (zip.error().has(std::errc::file_too_large)) return std::unexpected(Error("Paket zu groß"));
    const std::error_code code(zip.error().systemErrno(), std::generic_category());
    return std::unexpected(Error(code.message(), code));
  }
  auto module = zipMemberContent(*zip, kCompatibilityPluginModule);
  if (!module) return std::unexpected(module.error());
  // A plain text search; the module is not run. The bracket keeps a class with a longer name from
  // matching.
  for (std::string_view cls : {"class KavrinQuickTimePP(", "class KavrinQuickTimeSelectPP("}) {
    if (module->find(cls) == std::string::npos) return std::unexpected(Error("Postprozessor fehlt im Paket"));
  }
  return {};
}

}  // namespace kavrin
