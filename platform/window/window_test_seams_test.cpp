/*
 * Checks that windowTestSeams takes the redirect variables only when the automation variable is
 * exactly "1". Each case puts its variables in a map that seamsOf offers as a lookup function, so
 * the process environment is not touched.
 */
#include "platform/window/window_test_seams.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace kavrin {
namespace {

AppTestSeams seamsOf(const std::map<std::string, std::string>& vars) {
  return windowTestSeams([&](const char* name) -> const char* {
    // A missing name yields a null pointer, as getenv does, which keeps "unset" distinct from "set
    // but empty".
    auto it = vars.find(name);
    return it == vars.end() ? nullptr : it->second.c_str();
  });
}

TEST(WindowTestSeams, OnlyTheWindowTestsRedirectTheProgramsRequests) {
  const std::map<std::string, std::string> redirect = {
      {"KAVRIN_TEST_HTTPS_CONNECT_TO", "a.invalid:443:127.0.0.1:4001,,b.invalid:443:127.0.0.1:4002"},
      {"KAVRIN_TEST_HTTPS_CA_FILE", "/tmp/ca.pem"},
  };
  // Without the automation switch (or with another value) nothing is taken.
  for (const char* automation : {"", "0", "true", " 1"}) {
    auto vars = redirect;
    // The empty entry stands for the variable being absent; it is never set to "".
    if (*automation != '\0') vars["KAVRIN_TEST_AUTOMATION"] = automation;
    const AppTestSeams seams = seamsOf(vars);
    EXPECT_TRUE(seams.httpsConnectTo.empty()) << '"' << automation << '"';
    EXPECT_TRUE(seams.httpsCaFile.empty()) << '"' << automation << '"';
  }
  auto vars = redirect;
  vars["KAVRIN_TEST_AUTOMATION"] = "1";
  const AppTestSeams seams = seamsOf(vars);
  // The doubled comma in the input would give an empty entry between the two; it must be dropped.
  EXPECT_EQ(seams.httpsConnectTo,
            (std::vector<std::string>{"a.invalid:443:127.0.0.1:4001", "b.invalid:443:127.0.0.1:4002"}));
  EXPECT_EQ(seams.httpsCaFile, "/tmp/ca.pem");
}

}  // namespace
}  // namespace kavrin
