/*
 * Finds, fetches or makes the thumbnails that belong beside a job's media files. A picture can
 * come from the tool's own output, from the source's address, from a second run of yt-dlp or from
 * a frame taken by ffmpeg. The steps for whole folders share one test, baseNameLacksThumbnail(),
 * and skip names that already have their pictures. New pictures are put in place by functions that
 * do not replace an existing file, and the steps report failure by a count or a false, so a
 * missing thumbnail need not fail the download.
 */
#include "download/job_thumbnails.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "base/clean_path.h"
#include "base/run_tool.h"
#include "base/tools.h"
#include "download/final_media.h"
#include "download/managed_thumbnails.h"
#include "download/remainder_cleanup.h"
#include "library/file_identity.h"
#include "library/sidecar_thumbnails.h"
#include "media/file_classification.h"
#include "net/https_transport.h"
#include "net/web_url.h"
#include "text/ascii_text.h"
#include "text/media_extensions.h"
#include "text/unicode_text.h"

namespace kavrin {

namespace {

// An existing entry that is not a folder (links followed).
bool existsAsNonFolder(const std::string& path) {
  // A link whose target is gone fails here and counts as missing.
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool isHttpScheme(std::string_view scheme) { return scheme == "http" || scheme == "https"; }

// The folder argument of the steps: trimmed and cleaned; "" when blank or ".".
std::string stepFolder(std::string_view folder) {
  const std::string_view trimmed = trimView(folder);
  // A blank text and "." both come back empty, so a step without a folder does nothing instead of
  // working in the program's current directory.
  if (trimmed.empty()) return {};
  std::string cleaned = cleanPath(trimmed);
  return cleaned == "." ? std::string() : cleaned;
}

bool isExistingFolder(const std::string& folder) {
  struct stat st{};
  return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Existing media files of a base name, in the order of the media extensions.
std::vector<std::string> mediaPathsForBaseName(const std::string& folder, std::string_view base) {
  std::vector<std::string> out;
  // One base name can stand for several files: "clip" finds both clip.mp4 and clip.mkv when both
  // exist.
  for (std::string_view ext : kMediaExtensions) {
    std::string path = joinCleanPath(folder, std::string(base) + std::string(ext));
    if (existsAsNonFolder(path)) out.push_back(std::move(path));
  }
  return out;
}

// Runs a child under its own time limit below the parent, its output
// dropped; true for a successful end in time.
bool runChild(std::string_view program, std::vector<std::string> args, std::chrono::seconds limit,
              const CancelToken& parent, bool toolEnv) {
  // The run ends at its own limit or when the parent token is cancelled, whichever comes first.
  // The tool environment is set for yt-dlp; the ffmpeg runs go without it.
  ToolRun run{.program = std::string(program), .args = std::move(args), .token = parent, .limit = limit};
  if (toolEnv) run.env = kavrinToolEnv();
  run.out = StreamTarget::null();
  run.err = StreamTarget::null();
  return runTool(run).has_value();
}

}  // namespace

// The request's address goes before the payload's. One that is blank, cannot be parsed or is not
// HTTP is passed over rather than ending the search, so a bad value in the request still leaves
// the payload's. The trimmed text is returned as it was written.
std::string downloadThumbnailURL(const DownloadRequest& request, const mediaProbePayload& payload) {
  for (std::string_view candidate : {std::string_view(request.thumbnail), std::string_view(payload.thumbnail)}) {
    const std::string_view trimmed = trimView(candidate);
    if (trimmed.empty()) continue;
    auto url = parseWebURL(trimmed);
    if (url && isHttpScheme(url->scheme)) return std::string(trimmed);
  }
  return {};
}

bool baseNameHasMedia(const std::string& folder, std::string_view base) {
  for (std::string_view ext : kMediaExtensions) {
    if (existsAsNonFolder(joinCleanPath(folder, std::string(base) + std::string(ext)))) return true;
  }
  return false;
}

bool baseNameHasThumbnail(const std::string& folder, std::string_view base) {
  // Each media file of the name has a picture of its own (clip.mp4 and
  // clip.mkv never share one).
  const std::vector<std::string> media = mediaPathsForBaseName(folder, base);
  // For a name without media the list is empty and the answer is true. That is why
  // baseNameLacksThumbnail() asks for media first.
  return std::ranges::all_of(media, [](const std::string& path) { return !findOwnSidecarThumbnail(path).empty(); });
}

bool baseNameLacksThumbnail(const std::string& folder, std::string_view base) {
  return !trimView(base).empty() && baseNameHasMedia(folder, base) && !baseNameHasThumbnail(folder, base);
}

bool keepStemThumbnailOfSibling(std::string_view publishedMedia) {
  const std::string published = cleanPath(trimView(publishedMedia));
  const std::string folder = parentPath(published);
  const std::string name(fileNameOf(published));
  const std::string_view ext = fileExtension(name);
  if (ext.empty()) return false;
  const std::string stem = name.substr(0, name.size() - ext.size());
  std::vector<std::string> siblings;
  for (std::string_view mediaExt : kMediaExtensions) {
    // Both spellings are tried because clip.mkv and clip.MKV are different files on a file system
    // that heeds case. The published file itself is left out by its exact name.
    for (const std::string& spelled : {std::string(mediaExt), asciiUpper(mediaExt)}) {
      const std::string path = joinCleanPath(folder, stem + spelled);
      if (stem + spelled != name && existsAsNonFolder(path)) siblings.push_back(path);
    }
  }
  // With two or more siblings the picture could belong to several of them, so nobody gets it.
  if (siblings.size() != 1) return false;
  const std::string& sibling = siblings.front();
  // A picture of its own needs nothing; the stem-only names are looked at
  // directly.
  const std::string siblingName(fileNameOf(sibling));
  for (std::string_view imageExt : kThumbnailImageExtensions) {
    for (const std::string& own : {joinCleanPath(folder, "_thumbs/" + managedThumbnailName(siblingName, imageExt)),
                                   joinCleanPath(folder, managedThumbnailName(siblingName, imageExt))}) {
      if (existsAsNonFolder(own)) return false;
    }
  }
  for (std::string_view imageExt : kThumbnailImageExtensions) {
    const std::string older = stem + std::string(imageExt);
    // For each extension the _thumbs folder is looked at before the media folder. The first
    // regular file found settles the matter, even if publishing it fails; links are passed over.
    for (const bool managed : {true, false}) {
      const std::string from = joinCleanPath(folder, managed ? "_thumbs/" + older : older);
      struct stat st{};
      if (::lstat(from.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      // The new name stays in the place the old one had, inside _thumbs or beside the media.
      const std::string to =
          joinCleanPath(folder, (managed ? "_thumbs/" : "") + managedThumbnailName(siblingName, imageExt));
      return publishThumbnailFileNoClobber(from, to).has_value();
    }
  }
  return false;
}

std::vector<std::string> jobThumbnailPathsFromOutput(std::string_view output, std::string_view folderText,
                                                     JobTimeLimit since) {
  std::vector<std::string> out;
  // Resolved once, so that the parent comparisons below work on real locations. A folder that does
  // not exist gives an empty list.
  auto folder = canonicalExistingFilesystemPath(folderText, true, false);
  if (!folder) return out;
  std::set<std::string> seen;
  while (!output.empty()) {
    const auto nl = output.find('\n');
    const std::string_view line = output.substr(0, nl);
    output = nl == std::string_view::npos ? std::string_view() : output.substr(nl + 1);
    // A cheap test before the line is taken apart: "[info] Writing video thumbnail 1 to:
    // /t/Clip.webp" passes, while a line about the video's own destination normally does not.
    if (asciiLower(line).find("thumbnail") == std::string::npos) continue;
    for (const std::string& candidate : downloadPathCandidatesFromLine(line)) {
      const std::string_view trimmed = trimPathCandidate(candidate);
      if (trimmed.empty() || !hasImageExtension(trimmed)) continue;
      const std::string path = joinCleanPath(*folder, cleanPath(trimmed));
      // The picture may have been converted after the line was written, so a line that names
      // Clip.webp also leads to Clip.jpg, Clip.jpeg and Clip.png. The named file is tried first.
      std::vector<std::string> variants{path};
      const std::string withoutExt = path.substr(0, path.size() - fileExtension(path).size());
      for (std::string_view ext : {".jpg", ".jpeg", ".png", ".webp"}) {
        std::string variant = withoutExt + std::string(ext);
        if (!sameCleanPath(variant, path)) variants.push_back(std::move(variant));
      }
      for (const std::string& variant : variants) {
        // The folder is compared twice: here by the path's text, which spares a disk access, and
        // again after links are resolved.
        if (!sameCleanPath(parentPath(variant), *folder)) continue;
        struct stat st{};
        if (::lstat(variant.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !isRecentFile(st, since)) continue;
        auto canonical = canonicalExistingFilesystemPath(variant, false, true);
        if (!canonical || !sameCleanPath(parentPath(*canonical), *folder)) continue;
        // A line can yield the same path twice, and the variants of different lines overlap, so
        // each file is listed once, in the order found.
        if (seen.insert(cleanPath(*canonical)).second) out.push_back(*canonical);
      }
    }
  }
  return out;
}

// Gives the job's one downloaded picture to its one media file without a picture. The first value
// of the result counts the pictures placed. The second is true when there were both media and
// pictures but no clear pair, for example two files and one picture.
ThumbnailReconcile reconcileJobThumbnailToFinalMedia(std::string_view output, std::string_view folder,
                                                     JobTimeLimit since, const std::vector<std::string>& finalMedia) {
  std::vector<std::string> missing;
  for (const auto& media : finalMedia) {
    if (findOwnSidecarThumbnail(media).empty()) missing.push_back(media);
  }
  const std::vector<std::string> thumbnails = jobThumbnailPathsFromOutput(output, folder, since);
  // When either list is empty there is nothing to pair, so the second value is false.
  if (missing.size() != 1 || thumbnails.size() != 1) {
    return {0, !missing.empty() && !thumbnails.empty()};
  }
  const std::string& media = missing.front();
  const std::string& thumbnail = thumbnails.front();
  // Both files are recorded before the folder is prepared and compared again just before
  // publishing, so a file exchanged in between is not paired.
  auto mediaSnapshot = snapshotRegularFile(media);
  auto thumbSnapshot = snapshotRegularFile(thumbnail);
  if (!mediaSnapshot || !thumbSnapshot) return {};
  auto thumbs = ensureManagedThumbnailDirectory(parentPath(media));
  if (!thumbs) return {};
  const std::string destination =
      *thumbs + "/" + managedThumbnailName(fileNameOf(media), asciiLower(fileExtension(thumbnail)));
  if (!revalidateRegularFile(media, *mediaSnapshot) || !revalidateRegularFile(thumbnail, *thumbSnapshot)) return {};
  if (!publishThumbnailFileNoClobber(thumbnail, destination)) return {};
  // The source goes only after its copy is in place, and only if it is still the file recorded
  // above; otherwise it stays and the result still counts.
  if (revalidateRegularFile(thumbnail, *thumbSnapshot)) ::unlink(thumbnail.c_str());
  return {1, false};
}

std::string sniffThumbnailImageExtension(std::string_view bytes) {
  // Two bytes decide, but at least four must be there, so a torn beginning is not taken for a
  // picture.
  if (bytes.size() >= 4 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xD8) {
    return ".jpg";
  }
  if (bytes.size() >= 4 && bytes.substr(0, 4) == "\x89PNG") return ".png";
  // RIFF also begins WAV and AVI files, so the type at offset 8 must match too. The four bytes
  // between hold a size and are not looked at.
  if (bytes.size() >= 12 && bytes.substr(0, 4) == "RIFF" && bytes.substr(8, 4) == "WEBP") return ".webp";
  return {};
}

std::string thumbnailExtensionFromResponse(std::string_view /*contentType*/, std::string_view body) {
  // The bytes decide: an error page served as "image/jpeg" is no thumbnail,
  // and a PNG served as JPEG is stored as what it is.
  return sniffThumbnailImageExtension(body);
}

// Gets the picture's bytes and the extension they call for. Failures come back as an error: a bad
// address, another scheme, a failed request, a status outside 200 to 299 or content that is no
// known image.
std::expected<ThumbnailData, Error> fetchThumbnailData(std::string_view urlText, const CancelToken& token) {
  const std::string_view trimmed = trimView(urlText);
  auto url = parseWebURL(trimmed);
  if (!url) return std::unexpected(Error(fmt::format("parse \"{}\": invalid URL", trimmed)));
  if (!isHttpScheme(url->scheme)) return std::unexpected(Error("thumbnail URL is not HTTP"));
  HttpsGetRequest request;
  request.url = std::string(trimmed);
  request.timeout = kThumbnailFetchTimeout;
  request.cancel = token;
  request.maxBodyBytes = kThumbnailFetchMaxBytes;
  request.cutLongBody = true;
  request.allowPlainHttp = true;
  // Asked for each redirect: a text stops the request with that reason, and no value lets it go
  // on. The scheme is tested again because a redirect can lead to another one than the first
  // address had.
  request.checkRedirect = [](const WebURL& target, int requestsMade) -> std::optional<std::string> {
    if (requestsMade >= 10) return "stopped after 10 redirects";
    if (!isHttpScheme(target.scheme)) return "thumbnail redirect is not HTTP";
    return std::nullopt;
  };
  auto response = httpsGet(request);
  if (!response) return std::unexpected(response.error());
  if (response->status < 200 || response->status > 299) {
    return std::unexpected(Error(fmt::format("thumbnail HTTP status {}", response->status)));
  }
  ThumbnailData data;
  data.extension = thumbnailExtensionFromResponse(response->contentType, response->body);
  // An error page sent with status 200 ends here, as its bytes match none of the image types.
  if (data.extension.empty()) return std::unexpected(Error("thumbnail data is not an image"));
  data.bytes = std::move(response->body);
  return data;
}

int ensureMissingThumbnailsFromURL(std::string_view folderText, const JobNameSet& names, std::string_view url,
                                   const CancelToken& token) {
  const std::string folder = stepFolder(folderText);
  if (folder.empty() || trimView(url).empty() || names.empty() || !isExistingFolder(folder)) return 0;
  int written = 0;
  // Fetched when the first name needs it and then used for the others, so a folder that lacks
  // nothing causes no request.
  std::optional<ThumbnailData> data;
  for (const std::string& base : names) {
    if (!baseNameLacksThumbnail(folder, base)) continue;
    if (!data) {
      auto fetched = fetchThumbnailData(url, token);
      // The other names would need the same address, so a failed fetch ends the step. Nothing has
      // been written at this point.
      if (!fetched || fetched->bytes.empty()) return written;
      data = std::move(*fetched);
    }
    for (const std::string& media : mediaPathsForBaseName(folder, base)) {
      // The test above was for the name as a whole; one of its files may have a picture already.
      // If clip.mp4 has one and clip.mkv has none, only the latter gets the bytes.
      if (!findOwnSidecarThumbnail(media).empty()) continue;
      if (writeThumbnailBytesNoClobber(folder, fileNameOf(media), data->extension, data->bytes)) ++written;
    }
  }
  return written;
}

// Lets yt-dlp fetch and convert the source's picture without the media. True says that the tool
// ended well and in time, not that a picture exists, so the caller has to look for it.
bool refetchSourceThumbnail(std::string_view ytdlp, std::string_view url, std::string_view outputTemplate,
                            std::string_view ffmpegFolder, const std::vector<std::string>& jsRuntimeArgs,
                            const CancelToken& token) {
  const std::string_view link = trimView(url), templ = trimView(outputTemplate);
  if (ytdlp.empty() || link.empty() || templ.empty()) return false;
  // The empty text is the value of --output-na-placeholder; without it, the next option would be
  // taken as that value. --ignore-config keeps the user's own settings from changing the run, and
  // --no-overwrites leaves existing files alone.
  std::vector<std::string> args = {"--ignore-config",
                                   "--no-plugin-dirs",
                                   "--skip-download",
                                   "--no-playlist",
                                   "--write-thumbnail",
                                   "--convert-thumbnails",
                                   "jpg",
                                   "--output-na-placeholder",
                                   "",
                                   "--windows-filenames",
                                   "--no-overwrites"};
  args.insert(args.end(), jsRuntimeArgs.begin(), jsRuntimeArgs.end());
  if (!ffmpegFolder.empty()) {
    args.emplace_back("--ffmpeg-location");
    args.emplace_back(ffmpegFolder);
  }
  args.emplace_back("-o");
  args.emplace_back(templ);
  // The link is never read as an option, whatever it starts with.
  args.emplace_back("--");
  args.emplace_back(link);
  return runChild(ytdlp, std::move(args), kThumbnailRefetchTimeout, token, true);
}

std::vector<std::vector<std::string>> fallbackThumbnailAttempts(std::string_view rawKind, const std::string& media,
                                                                const std::string& output) {
  // "-update 1": ffmpeg's image writer would otherwise read "%d" (and other
  // patterns) in the output path as a frame number, so a folder named
  // "Mix%d" would send the image elsewhere.
  const std::string kind = asciiLower(trimView(rawKind));
  // ffmpeg presents an embedded cover as a video stream, which "0:v:0" selects. An audio file
  // without a cover makes the run fail.
  if (kind == "audio") {
    return {{"-y", "-i", media, "-map", "0:v:0", "-frames:v", "1", "-update", "1", output}};
  }
  // The first attempt seeks one second in. A clip shorter than that gives no frame there, so the
  // second starts at the beginning.
  if (kind == "video") {
    return {{"-y", "-ss", "00:00:01.000", "-i", media, "-frames:v", "1", "-q:v", "2", "-update", "1", output},
            {"-y", "-i", media, "-frames:v", "1", "-q:v", "2", "-update", "1", output}};
  }
  // Any other kind has no attempts, which the callers take as a failure.
  return {};
}

// Makes a picture from the media file itself. ffmpeg writes under a temporary name in the _thumbs
// folder, and the result gets its final name only when it is complete and the media file has not
// changed.
bool createFallbackThumbnail(std::string_view ffmpeg, const std::string& media, std::string_view kind,
                             const CancelToken& token) {
  auto snapshot = snapshotRegularFile(media);
  if (!snapshot) return false;
  auto thumbs = ensureManagedThumbnailDirectory(parentPath(media));
  if (!thumbs) return false;
  const std::string destination = *thumbs + "/" + managedThumbnailName(fileNameOf(media), ".jpg");
  struct stat st{};
  // Only a clear "no such entry" lets the work go on. An existing entry, even a link to nothing,
  // and any other error end it before ffmpeg is started.
  if (::lstat(destination.c_str(), &st) == 0 || errno != ENOENT) return false;
  // The empty output is never used; this only asks whether the kind has attempts, before a
  // temporary file is made.
  const auto attempts = fallbackThumbnailAttempts(kind, media, "");
  if (attempts.empty()) return false;

  // A fresh name for ffmpeg to write; removed whatever happens.
  std::string temp = *thumbs + "/.kavrin-ffmpeg-XXXXXX.jpg";
  // The 4 is the length of the ".jpg" suffix. The file is closed and removed again, as just its
  // unused name is wanted.
  const int fd = ::mkostemps(temp.data(), 4, O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  ::unlink(temp.c_str());
  // Refers to the name above, which is declared earlier and so outlives it. Its destructor covers
  // each return below, including the successful one.
  struct TempRemover {
    const std::string& path;
    ~TempRemover() { ::unlink(path.c_str()); }
  } remover{temp};

  if (!extractFallbackFrame(ffmpeg, media, kind, temp, token)) return false;
  // A media file replaced while ffmpeg was reading would otherwise get a picture of its former
  // content.
  if (!revalidateRegularFile(media, *snapshot)) return false;
  return publishThumbnailFileNoClobber(temp, destination).has_value();
}

// Tries the attempts in order until one leaves a picture. A failed attempt may leave a partial
// file: the next one overwrites it through "-y", and after the last one the caller removes it.
bool extractFallbackFrame(std::string_view ffmpeg, const std::string& media, std::string_view kind,
                          const std::string& output, const CancelToken& token) {
  for (const auto& args : fallbackThumbnailAttempts(kind, media, output)) {
    const bool ran = runChild(ffmpeg, args, kThumbnailFrameTimeout, token, false);
    struct stat out{};
    // A good exit alone is not enough, since ffmpeg can end well without writing a frame; the
    // output must be a regular file that is not empty.
    if (ran && ::lstat(output.c_str(), &out) == 0 && S_ISREG(out.st_mode) && out.st_size > 0) return true;
  }
  return false;
}

int repairMissingJobThumbnails(const ToolLocator& tools, std::string_view folderText, const JobNameSet& names,
                               const CancelToken& token) {
  const std::string folder = stepFolder(folderText);
  if (folder.empty() || names.empty() || !isExistingFolder(folder)) return 0;
  // Looked up once and after the cheap checks; without ffmpeg nothing is repaired and the result
  // is 0.
  auto ffmpeg = tools.toolExecutable("ffmpeg");
  if (!ffmpeg) return 0;
  int repaired = 0;
  for (const std::string& base : names) {
    if (!baseNameLacksThumbnail(folder, base)) continue;
    for (const std::string& media : mediaPathsForBaseName(folder, base)) {
      const std::string kind = asciiLower(classifyLibraryFile(media).typeWord());
      // A file the library gives no kind word is skipped, as there would be no attempt for it.
      if (kind.empty() || !findSidecarThumbnail(media).empty()) continue;
      // A file that fails is not counted and does not keep the following ones from being tried.
      if (createFallbackThumbnail(*ffmpeg, media, kind, token)) ++repaired;
    }
  }
  return repaired;
}

// Counts names and not files: clip.mp4 and clip.mkv without pictures count as one. Names without
// media do not count.
int countMissingJobThumbnails(std::string_view folderText, const JobNameSet& names) {
  const std::string folder = cleanPath(trimView(folderText));
  int missing = 0;
  for (const std::string& base : names) {
    if (baseNameLacksThumbnail(folder, base)) ++missing;
  }
  return missing;
}

}  // namespace kavrin
