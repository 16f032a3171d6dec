/*
 * Checks sha256_hex against the published SHA-256 digests of two inputs, no bytes at all and the
 * three bytes of "abc".
 */
#include <gtest/gtest.h>

#include "test_support.h"

namespace tessaline::testing {
namespace {

TEST(Sha256, KnownDigests) {
  EXPECT_EQ(sha256_hex({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  const std::string abc = "abc";
  EXPECT_EQ(sha256_hex({abc.begin(), abc.end()}),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace tessaline::testing
