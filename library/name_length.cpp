/*
 * Tests a proposed name against a folder's volume: first its length in bytes, then, if it holds
 * characters beyond ASCII, by creating and at once removing a trial file that carries them. A
 * trial that fails for a reason unrelated to the name lets the name pass.
 */
#include "library/name_length.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include <fmt/format.h>

#include "base/clean_path.h"

namespace kavrin {

FileResult<> ensureNameFitsFolder(std::string_view folder, std::string_view name, std::string_view consequence) {
  // Stays in force when pathconf answers -1, which means no limit or an error.
  long limit = 255;
  const std::string path(folder);
  if (!holdsNulByte(path)) {
    if (long reported = ::pathconf(path.c_str(), _PC_NAME_MAX); reported > 0) limit = reported;
  }
  if (name.size() > static_cast<std::size_t>(limit)) {
    return std::unexpected(plainFileError(
        fmt::format("Der Name ist für dieses Laufwerk zu lang (höchstens {} Bytes); {}. Wähle einen kürzeren Namen.",
                    limit, consequence)));
  }
  // The name's characters beyond ASCII, whole, up to 64 bytes.
  std::string wide;
  for (std::size_t i = 0; i < name.size();) {
    const auto lead = static_cast<unsigned char>(name[i]);
    // The lead byte gives the UTF-8 length: "ü" is C3 BC, so 2. A stray continuation byte counts
    // as 1 and is not copied.
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (lead >= 0xC0 && i + length <= name.size() && wide.size() + length <= 64) {
      wide.append(name.substr(i, length));
    }
    i += length;
  }
  if (wide.empty() || holdsNulByte(path)) return {};
  // At most 13 + 6 + 64 = 83 bytes, so the trial name itself stays short. The suffix length passed
  // on tells mkostemps where the six X end.
  std::string probe = path + "/.kavrin-name-XXXXXX" + wide;
  const int fd = ::mkostemps(probe.data(), static_cast<int>(wide.size()), O_CLOEXEC);
  if (fd >= 0) {
    ::close(fd);
    ::unlink(probe.c_str());
    return {};
  }
  if (errno != EPERM && errno != EILSEQ && errno != EINVAL) return {};
  return std::unexpected(plainFileError(fmt::format(
      "Dieses Laufwerk kann den Namen „{}“ nicht speichern: Umlaute und andere Sonderzeichen sind hier nicht "
      "möglich; {}. Wähle einen Namen ohne Umlaute und Sonderzeichen.",
      name, consequence)));
}

}  // namespace kavrin
