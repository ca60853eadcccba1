#pragma once

#include <functional>

#include "core/app.h"

namespace kavrin {

// Test-only redirection of the window program's HTTPS requests, read from
// the environment: KAVRIN_TEST_HTTPS_CONNECT_TO (comma-separated
// "HOST:443:127.0.0.1:PORT" entries) and KAVRIN_TEST_HTTPS_CA_FILE, and a
// slow drive for publishing across file systems,
// KAVRIN_TEST_PUBLISH_BYTES_PER_SECOND. They count only together with
// KAVRIN_TEST_AUTOMATION=1, which the window tests set; a normal start has
// no seams at all.
AppTestSeams windowTestSeams(const std::function<const char*(const char*)>& environment);

// The same from the process's environment.
AppTestSeams windowTestSeamsFromEnvironment();

}  // namespace kavrin
