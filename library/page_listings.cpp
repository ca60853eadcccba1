// The page's listings: one per folder at a time, which later requests join.
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "base/app_services.h"
#include "base/clean_path.h"
#include "library/library_listing.h"
#include "library/library_lock.h"
#include "text/unicode_text.h"

namespace kavrin {
namespace {

using ListingAnswer = std::expected<std::vector<LibraryFileEntry>, Error>;

// The listings that run, by library and folder. Its lock is only ever held
// briefly, and inside the library's lock where a listing takes it.
struct RunningListings {
  std::mutex mu;
  std::condition_variable answered;
  struct Listing;
  std::map<std::pair<const LibraryLock*, std::string>, std::shared_ptr<Listing>> byFolder;
};

RunningListings& runningListings() {
  static auto* listings = new RunningListings;  // never destroyed: listings may end while the program exits
  return *listings;
}

// One listing and the requests that joined it; guarded by RunningListings::mu.
struct RunningListings::Listing final : LibraryListingJoins {
  bool refresh = false;
  bool walking = false;     // a walk has begun
  bool walkWanted = false;  // a request came in since the current walk began
  bool closed = false;      // answering: later requests start a listing of their own
  CancelSource outdated;
  int joined = 0;         // requests waiting for this listing's answer
  bool answered = false;
  // A copy of the answer for the requests that joined (a large list is
  // copied only when someone waits for it).
  std::optional<ListingAnswer> answer;

  Walk walkBegins() override {
    std::lock_guard lock(runningListings().mu);
    walking = true;
    walkWanted = false;
    outdated = CancelSource();
    return Walk{refresh, outdated.token()};
  }

  bool walkAgain() override {
    std::lock_guard lock(runningListings().mu);
    if (walkWanted) return true;
    closed = true;
    return false;
  }

  // A request for the same folder (the caller holds the lock).
  void join(bool wantsRefresh) {
    refresh = refresh || wantsRefresh;
    if (!walking) return;
    walkWanted = true;
    outdated.cancel();
  }
};

// The folder a request names, as the listing resolves it.
std::string listingFolder(std::string_view root) {
  const std::string cleaned = cleanPath(trimSpace(root));
  if (cleaned.empty() || holdsNulByte(cleaned)) return cleaned;
  char* real = ::realpath(cleaned.c_str(), nullptr);
  if (real == nullptr) return cleaned;
  std::string resolved(real);
  std::free(real);
  return resolved;
}

}  // namespace

std::expected<std::vector<LibraryFileEntry>, Error> listLibraryFilesForPage(const LibraryListingHost& host,
                                                                            const EventEmitter& events,
                                                                            std::string_view root, bool refresh) {
  RunningListings& running = runningListings();
  const auto key = std::make_pair(static_cast<const LibraryLock*>(&host.library), listingFolder(root));
  std::shared_ptr<RunningListings::Listing> listing;
  {
    std::unique_lock lock(running.mu);
    auto found = running.byFolder.find(key);
    if (found != running.byFolder.end() && !found->second->closed) {
      std::shared_ptr<RunningListings::Listing> joined = found->second;
      joined->join(refresh);
      ++joined->joined;
      running.answered.wait(lock, [&] { return joined->answered; });
      return *joined->answer;
    }
    listing = std::make_shared<RunningListings::Listing>();
    listing->refresh = refresh;
    running.byFolder.insert_or_assign(key, listing);
  }
  // Whatever way the listing ends, the requests that joined it get an
  // answer and later ones start their own.
  auto answerJoined = [&](const ListingAnswer& answer) {
    std::lock_guard lock(running.mu);
    listing->closed = true;
    if (auto found = running.byFolder.find(key); found != running.byFolder.end() && found->second == listing) {
      running.byFolder.erase(found);
    }
    if (listing->joined > 0) listing->answer = answer;
    listing->answered = true;
    running.answered.notify_all();
  };
  const std::string folder = trimSpace(root);
  ListingAnswer answer;
  try {
    answer = listLibraryFiles(
        &host, root, refresh, {}, {}, {},
        [&events, &folder](const LibraryListingProgress& progress) {
          if (events.listening()) {
            events.emitEvent(kLibraryListingProgressEvent, libraryListingProgressPayload(folder, progress));
          }
        },
        listing.get());
  } catch (...) {
    answerJoined(std::unexpected(Error("Bibliothek konnte nicht geladen werden.")));
    throw;
  }
  answerJoined(answer);
  return answer;
}

}  // namespace kavrin
