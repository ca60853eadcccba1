#pragma once

#include <string>
#include <vector>

namespace kavrin::testing {

// One shape of a private value as it reaches the diagnostic report or the
// support request, written for a user "jürgen" called "Jürgen Müller" whose
// home is "/home/Jürgen Müller".
struct PrivacyShapeCase {
  std::string shape;
  std::string input;
  std::string sanitized;              // what the privacy sanitiser makes of it
  std::vector<std::string> secrets;   // what may survive nowhere
};

// The private shapes, then lines that carry nothing private and stay as
// they are (versions, tool names, reasons).
const std::vector<PrivacyShapeCase>& privacyShapeCases();

inline constexpr const char* kShapeUserLogin = "jürgen";
inline constexpr const char* kShapeUserRealName = "Jürgen Müller";
inline constexpr const char* kShapeUserHome = "/home/Jürgen Müller";

}  // namespace kavrin::testing
