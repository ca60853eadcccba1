/*
 * Wraps one EEXIST error in two ways, without and with a code of its own, and checks which texts
 * and codes show on the outside and which are found further down.
 */
#include "base/error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace kavrin {
namespace {

TEST(Error, WrappingKeepsTheCauseAndItsCode) {
  Error root = Error::fromErrno("rename /a /b", EEXIST);
  EXPECT_EQ(root.message(), "rename /a /b: File exists");
  // std::errc is a condition, which a generic-category code with the same number matches.
  EXPECT_EQ(root.code(), std::errc::file_exists);

  Error outer = root.wrap("Datei konnte nicht umbenannt werden").wrap("Umbenennen fehlgeschlagen");
  EXPECT_EQ(outer.message(), "Umbenennen fehlgeschlagen");
  EXPECT_EQ(outer.code(), std::errc::file_exists) << "the nearest cause's code shows through";
  ASSERT_NE(outer.cause(), nullptr);
  ASSERT_NE(outer.cause()->cause(), nullptr);
  EXPECT_EQ(outer.cause()->cause()->message(), root.message());

  // A layer may give a code of its own; the cause's stays reachable.
  Error taken = root.wrap("Name vergeben", ErrorKind::nameTaken);
  EXPECT_EQ(taken.code(), ErrorKind::nameTaken);
  EXPECT_TRUE(taken.has(ErrorKind::nameTaken));
  EXPECT_TRUE(taken.has(std::make_error_code(std::errc::file_exists)));
  EXPECT_FALSE(taken.has(ErrorKind::canceled));
  // With no code and no cause the walk ends at a zero code, which converts to false.
  EXPECT_FALSE(Error("plain").code());
  EXPECT_EQ(std::error_code(ErrorKind::canceled).message(), "cancelled");
}

}  // namespace
}  // namespace kavrin
