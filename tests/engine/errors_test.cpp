/*
 * Pins down the engine's error texts and its exception mapping. EncryptErrorText gives a text for
 * each code in its table, with a fallback for any other code. EEncryptException builds its message
 * from the code and that text. CodeOfException turns each exception kind into a code.
 */
#include "engine/errors.h"

#include <gtest/gtest.h>

#include <climits>
#include <new>

namespace kestrane {
namespace {

// 14 gives the same text as -14, but 22, -22, -286 and INT32_MIN all get the fallback text.
TEST(EncryptErrorText, TableAndFallbacks) {
  const struct {
    std::int32_t code;
    const char* text;
  } cases[] = {
      {0, "Successfull"},
      {-14, "Invalid Encryption Key"},
      {14, "Invalid Encryption Key"},
      {-6, "File is to small"},
      {-8, "No synk sign found in file"},
      {-13, "Reverse failed"},
      {-21,
       "Couldn't write to file. Probably not enough disk space or insufficient access rights!"},
      {22, "Invalid error code"},
      {-22, "Invalid error code"},
      {-286, "Invalid error code"},
      {INT32_MIN, "Invalid error code"},
  };
  for (const auto& c : cases) EXPECT_STREQ(EncryptErrorText(c.code), c.text) << c.code;
  EXPECT_STREQ(EncryptErrorText(-19),
               "Couldn't create the file. The filename you specified is invalid or too long.\r\n"
               "Specify a different filename and try again.");
}

TEST(EEncryptException, CarriesCodeAndMessage) {
  const EEncryptException e(-6);
  EXPECT_EQ(e.Code, -6);
  // The message is "Encryption Error", the code, a CR LF, then the code's text.
  EXPECT_STREQ(e.what(), "Encryption Error -6\r\nFile is to small");
}

TEST(CodeOfException, MapsEachKind) {
  EXPECT_EQ(CodeOfException(EEncryptException(-14)), -14);
  EXPECT_EQ(CodeOfException(EFCreateError("x")), -19);
  EXPECT_EQ(CodeOfException(EFOpenError("x")), -20);
  EXPECT_EQ(CodeOfException(EWriteError("x")), -21);
  EXPECT_EQ(CodeOfException(EDiskFullError("x")), -21);
  // Read failures and allocation failures both map to -286, a code with only the fallback text.
  EXPECT_EQ(CodeOfException(EReadError()), -286);
  EXPECT_EQ(CodeOfException(std::bad_alloc()), -286);
  EXPECT_STREQ(EncryptErrorText(CodeOfException(std::bad_alloc())), "Invalid error code");
}

}  // namespace
}  // namespace kestrane
