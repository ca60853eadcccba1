/*
 * Checks the parsing against maps instead of the process's environment: first with the switch
 * absent or wrong, then set to "1", then with malformed rates.
 */
#include "window/window_test_seams.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace kavrin {
namespace {

AppTestSeams seamsOf(const std::map<std::string, std::string>& vars) {
  // The returned pointer reaches into vars, which outlives the call. A missing name gives null, as
  // std::getenv does, while an empty value stays an empty string.
  return windowTestSeams([&](const char* name) -> const char* {
    auto it = vars.find(name);
    return it == vars.end() ? nullptr : it->second.c_str();
  });
}

TEST(WindowTestSeams, OnlyTheWindowTestsRedirectTheProgramsRequests) {
  const std::map<std::string, std::string> redirect = {
      {"KAVRIN_TEST_HTTPS_CONNECT_TO", "a.invalid:443:127.0.0.1:4001,,b.invalid:443:127.0.0.1:4002"},
      {"KAVRIN_TEST_HTTPS_CA_FILE", "/tmp/ca.pem"},
      {"KAVRIN_TEST_PUBLISH_BYTES_PER_SECOND", "1048576"},
  };
  // Without the automation switch (or with another value) nothing is taken.
  for (const char* automation : {"", "0", "true", " 1"}) {
    auto vars = redirect;
    // The empty case leaves the switch unset, so the lookup returns null; " 1" shows that the
    // value is not trimmed.
    if (*automation != '\0') vars["KAVRIN_TEST_AUTOMATION"] = automation;
    const AppTestSeams seams = seamsOf(vars);
    EXPECT_TRUE(seams.httpsConnectTo.empty()) << '"' << automation << '"';
    EXPECT_TRUE(seams.httpsCaFile.empty()) << '"' << automation << '"';
    EXPECT_EQ(seams.publishBytesPerSecond, 0u) << '"' << automation << '"';
  }
  auto vars = redirect;
  vars["KAVRIN_TEST_AUTOMATION"] = "1";
  const AppTestSeams seams = seamsOf(vars);
  EXPECT_EQ(seams.httpsConnectTo,
            (std::vector<std::string>{"a.invalid:443:127.0.0.1:4001", "b.invalid:443:127.0.0.1:4002"}));
  EXPECT_EQ(seams.httpsCaFile, "/tmp/ca.pem");
  EXPECT_EQ(seams.publishBytesPerSecond, 1048576u);
  // A rate that is no whole number leaves the copy unthrottled.
  for (const char* rate : {"", "fast", "12k", "-5"}) {
    // The switch is still "1" in vars, so a zero here comes from the rejected rate.
    vars["KAVRIN_TEST_PUBLISH_BYTES_PER_SECOND"] = rate;
    EXPECT_EQ(seamsOf(vars).publishBytesPerSecond, 0u) << rate;
  }
}

}  // namespace
}  // namespace kavrin
