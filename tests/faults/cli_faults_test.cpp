// The real command-line tool with a file layer that fails on demand (faulty_io, preloaded): a
// full disk, a read error, a temporary file that cannot be made, a destination that cannot be
// written or renamed onto. Every case must end with the I/O exit status and a message, leave no
// partial result and no temporary file, and keep an existing file at the destination unchanged.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "../cli/sandbox.h"

namespace kestrane::testing {
namespace {

struct FaultCase {
  const char* label;
  const char* fixture;
  // Fault variables; "@TMP" stands for the run's temporary folder.
  std::map<std::string, std::string> faults;
};

const FaultCase kCases[] = {
    {"full disk while writing the result", "bf-v1-trailer.ombx",
     {{"KFAULT_WRITE_MATCH", ".kestrane-"}, {"KFAULT_WRITE_AFTER", "100"}}},
    {"full disk at once", "aes-v1-trailer.ombx",
     {{"KFAULT_WRITE_MATCH", ".kestrane-"}, {"KFAULT_WRITE_AFTER", "0"}}},
    {"read error in the input", "multichunk-aes-v1-trailer.ombx",
     {{"KFAULT_READ_MATCH", "input.ombx"}, {"KFAULT_READ_AFTER", "40000"}}},
    {"read error in a package", "pkg-email.exe",
     {{"KFAULT_READ_MATCH", "input.ombx"}, {"KFAULT_READ_AFTER", "2100"}}},
    {"two-pass temporary file cannot be made", "byte2-v1-trailer-inner-byte.ombx",
     {{"KFAULT_CREATE_MATCH", "@TMP"}}},
    {"full disk in a two-pass temporary file", "byte2-v0-inner-aes.ombx",
     {{"KFAULT_WRITE_MATCH", "@TMP"}, {"KFAULT_WRITE_AFTER", "10"}}},
    {"destination folder cannot be written", "tf-v1.ombx", {{"KFAULT_CREATE_MATCH", ".kestrane-"}}},
    {"result cannot be renamed into place", "bf-v0.ombx", {{"KFAULT_RENAME_MATCH", "letter"}}},
};

TEST(CliFaults, FailCleanlyAndKeepTheExistingFile) {
  for (const FaultCase& c : kCases) {
    SCOPED_TRACE(c.label);
    Sandbox box;
    fs::copy_file(FixturePath(c.fixture), box.Work() / "input.ombx");
    WriteText(box.Work() / "letter", "keep me");
    std::map<std::string, std::string> env{{"LD_PRELOAD", KESTRANE_FAULTY_IO}};
    for (auto [name, value] : c.faults) env[name] = value == "@TMP" ? box.Tmp().string() : value;

    const Outcome o =
        box.Run({"decrypt", "input.ombx", "-o", "letter", "--force", "--password-stdin"},
                "Harbour-Lights 7\n", {}, env);
    EXPECT_EQ(o.code, 4) << o.err;
    EXPECT_FALSE(o.err.empty());
    EXPECT_EQ(o.err.find("Harbour-Lights"), std::string::npos) << "the password is never shown";
    EXPECT_EQ(ReadText(box.Work() / "letter"), "keep me");
    EXPECT_EQ(Listing(box.Work()), (std::set<std::string>{"input.ombx", "letter"}));
  }
}

// The same runs without a fault succeed, so each failure above is the injected one.
TEST(CliFaults, RunsSucceedWithoutFaults) {
  for (const FaultCase& c : kCases) {
    SCOPED_TRACE(c.label);
    Sandbox box;
    fs::copy_file(FixturePath(c.fixture), box.Work() / "input.ombx");
    WriteText(box.Work() / "letter", "keep me");
    const Outcome o =
        box.Run({"decrypt", "input.ombx", "-o", "letter", "--force", "--password-stdin"},
                "Harbour-Lights 7\n", {}, {{"LD_PRELOAD", KESTRANE_FAULTY_IO}});
    EXPECT_EQ(o.code, 0) << o.err;
    EXPECT_NE(ReadText(box.Work() / "letter"), "keep me");
  }
}

}  // namespace
}  // namespace kestrane::testing
