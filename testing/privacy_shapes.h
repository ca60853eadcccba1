#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "testing/test_env.h"

namespace kavrin::testing {

// The person at the machine a shape is written for.
struct PrivacyShapeUser {
  const char* login;
  const char* realName;
  const char* home;
  const char* machine = "";  // the machine's name, "" for one the filter cannot tell from words
};

inline constexpr PrivacyShapeUser kShapeJuergen{"jürgen", "Jürgen Müller", "/home/Jürgen Müller"};
inline constexpr PrivacyShapeUser kShapeIngrid{"ingrid", "Ingrid Faßbender-Ødegaard", "/home/Ingrid Faßbender-Ødegaard",
                                               "Fjordblick-PC"};
inline constexpr PrivacyShapeUser kShapeBjoern{"bjoern", "Björn Kærgård", "/home/Björn Kærgård", "Bjoerns-Laptop"};

// One shape of a private value as it reaches the diagnostic report or the
// support request, written for one user: most for "jürgen" called "Jürgen
// Müller" whose home is "/home/Jürgen Müller".
struct PrivacyShapeCase {
  std::string shape;
  std::string input;
  std::string sanitized;              // what the privacy sanitiser makes of it
  std::vector<std::string> secrets;   // what may survive nowhere
  PrivacyShapeUser user = kShapeJuergen;
};

// The private shapes, then lines that carry nothing private and stay as
// they are (versions, tool names, reasons).
const std::vector<PrivacyShapeCase>& privacyShapeCases();

// Makes the environment that of a shape's user: their login name, a home
// inside the test's folder named like their home, and their machine's name
// as the shell gives it ($HOSTNAME); gives the home.
std::filesystem::path actAsShapeUser(ScopedTestEnv& env, const PrivacyShapeUser& user);

// A tool whose version check prints its version and then, on standard
// error, what the user's machine puts into a tool's words: a quoted media
// name and ones without quotes after the tool's markers, the user's name
// written as one word, a host without a dot, a self-test's message naming
// that host and a line that only mentions it, the machine's own name,
// hardware addresses, request headers and pairs that carry secrets; it
// exits 1, so the report shows what it printed. The words that must stay
// out of a report are kNoisyToolSecrets, for a user kShapeIngrid.
void writeNoisyTool(const std::filesystem::path& path, std::string_view version);
inline const std::vector<std::string> kNoisyToolSecrets = {
    "Hochzeit", "Sven",       "Ingrid",   "Fassbender",   "Faßbender", "Odegaard",   "Ødegaard",   "nas-keller",
    "keller",   "Taufe",      "Lena",     "Sommerfest",   "Laternen",  "Fjordblick", "FJORDBLICK", "b8:27:eb",
    "B8-27-EB", "eyJhbGciOi", "SID=31d4", "sessiontoken", "dXNlcjpz",  "hunter2",    "sk-live"};

inline constexpr const char* kShapeUserLogin = "jürgen";
inline constexpr const char* kShapeUserRealName = "Jürgen Müller";
inline constexpr const char* kShapeUserHome = "/home/Jürgen Müller";

}  // namespace kavrin::testing
