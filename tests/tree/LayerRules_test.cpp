#include "tests/tree/LayerRules.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/tree/Includes.h"

namespace {

// One verdict to expect. The path is written from the tree's root, and an empty violation means
// CheckFile must report nothing for the line.
struct Case {
  const char* file;
  const char* include;    // the directive line
  const char* violation;  // a part of the report, or "" when the line is allowed
};

void ExpectVerdicts(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + ": " + c.include);
    auto found = tree::CheckFile(c.file, std::string("// x\n") + c.include + "\n");
    // An empty expectation marks an allowed include; any first report is printed to explain the
    // failure.
    if (*c.violation == '\0') {
      EXPECT_TRUE(found.empty()) << "reported: " << (found.empty() ? "" : found[0].what);
      continue;
    }
    // ASSERT returns from ExpectVerdicts, which skips the remaining cases; it keeps found[0] below
    // from being read when nothing was reported.
    ASSERT_EQ(found.size(), 1u) << "not reported";
    EXPECT_EQ(found[0].line, 2);
    // The expected text only has to appear somewhere in the report. The first case pins the whole
    // wording "<unistd.h> outside platform/", while the others give just the header name.
    EXPECT_NE(found[0].what.find(c.violation), std::string::npos) << found[0].what;
  }
}

// Standard C and C++ headers and intrinsics pass in socket/ and console/. POSIX headers, the
// signal and errno headers in both forms, and <gtest/gtest.h> are reported. platform/, tools/ and
// the test folders may include any of them.
TEST(LayerRules, OnlyThePlatformAndTheTestToolTalkToTheSystem) {
  ExpectVerdicts({
      {"socket/A.cpp", "#include <unistd.h>", "<unistd.h> outside platform/"},
      {"socket/A.cpp", "#include <sys/socket.h>", "<sys/socket.h>"},
      {"socket/A.cpp", "#include <sys/platform/x86.h>", "<sys/platform/x86.h>"},
      {"socket/A.h", "#include <netinet/in.h>", "<netinet/in.h>"},
      {"console/A.cpp", "#include <poll.h>", "<poll.h>"},
      {"console/A.cpp", "#include <iconv.h>", "<iconv.h>"},
      {"console/A.cpp", "#include <pthread.h>", "<pthread.h>"},
      {"socket/A.cpp", "#include <csignal>", "<csignal>"},
      {"socket/A.cpp", "#include <signal.h>", "<signal.h>"},
      {"console/A.cpp", "#include <cerrno>", "<cerrno>"},
      {"console/A.cpp", "#include <errno.h>", "<errno.h>"},
      {"console/A.cpp", "#include <gtest/gtest.h>", "<gtest/gtest.h>"},
      {"socket/A.cpp", "#include <string>", ""},
      {"socket/A.cpp", "#include <cstdint>", ""},
      {"socket/A.cpp", "#include <stdint.h>", ""},
      {"socket/A.cpp", "#include <immintrin.h>", ""},
      {"console/A.cpp", "#include <filesystem>", ""},
      {"platform/winsock/A.cpp", "#include <sys/socket.h>", ""},
      {"platform/rtl/A.cpp", "#include <iconv.h>", ""},
      {"tools/zorvel-sim/A.cpp", "#include <netinet/in.h>", ""},
      {"tests/socket/A.cpp", "#include <unistd.h>", ""},
      {"bench/A.cpp", "#include <sys/wait.h>", ""},
  });
}

// A wrong include is reported by layer names, such as "win includes winsock". Product code may not
// reach tests/ or bench/, and a platform/ header outside every layer is reported as being in no
// layer. A quoted name with no folder, such as usage_text.h, passes.
TEST(LayerRules, ALayerIncludesOnlyTheLayersItNames) {
  ExpectVerdicts({
      {"platform/win/A.h", "#include \"platform/winsock/Winsock.h\"", "win includes winsock"},
      {"platform/win/A.h", "#include \"platform/sysutils/Exception.h\"", "win includes sysutils"},
      {"platform/sysutils/A.cpp", "#include \"platform/rtl/Report.h\"", "sysutils includes rtl"},
      {"platform/rtl/A.cpp", "#include \"platform/vcl/TForm.h\"", "rtl includes vcl"},
      {"platform/rtl/A.cpp", "#include \"platform/win/Tick.h\"", "rtl includes win"},
      {"platform/winsock/A.cpp", "#include \"platform/vcl/TTimer.h\"", "winsock includes vcl"},
      {"platform/vcl/A.cpp", "#include \"socket/RezUrav.h\"", "vcl includes socket"},
      {"socket/A.cpp", "#include \"console/Unit1.h\"", "socket includes console"},
      {"console/A.cpp", "#include \"platform/winsock/Winsock.h\"", "console includes winsock"},
      {"tools/zorvel-sim/A.cpp", "#include \"socket/RezUrav.h\"", "tools includes socket"},
      {"socket/A.cpp", "#include \"tests/support/Pump.h\"", "product code includes test code"},
      {"console/A.cpp", "#include \"bench/support/Fd.h\"", "product code includes test code"},
      {"socket/A.cpp", "#include \"platform/Whole.h\"", "platform/Whole.h is in no layer"},
      {"platform/win/A.cpp", "#include \"platform/win/Tick.h\"", ""},
      {"platform/winsock/A.cpp", "#include \"platform/win/MessageQueue.h\"", ""},
      {"platform/rtl/A.cpp", "#include \"platform/sysutils/Format.h\"", ""},
      {"platform/vcl/A.cpp", "#include \"platform/rtl/Report.h\"", ""},
      {"platform/vcl/A.cpp", "#include \"platform/win/MessageQueue.h\"", ""},
      {"socket/A.cpp", "#include \"platform/winsock/Winsock.h\"", ""},
      {"console/A.cpp", "#include \"socket/RezUrav.h\"", ""},
      {"console/A.cpp", "#include \"usage_text.h\"", ""},  // generated beside it
      {"tools/zorvel-sim/A.cpp", "#include \"platform/rtl/Trace.h\"", ""},
      {"tests/console/A.cpp", "#include \"console/Unit1.h\"", ""},
  });
}

// kanji counts as a layer of its own: socket may include it, but it may not include socket. Inside
// socket/kanji/ and console/, an include to a higher floor "runs back up" and one to another unit
// on the same floor "runs sideways". A unit missing from the floors "stands on no floor", whether
// it includes or is included. A unit may include its own header.
TEST(LayerRules, TheConversionIsARoomOfItsOwnWhoseIncludesRunDown) {
  ExpectVerdicts({
      {"socket/RezUrav.cpp", "#include \"socket/kanji/KanjiConvert.h\"", ""},
      {"socket/kanji/KanjiAvx2.cpp", "#include \"platform/rtl/CpuFeatures.h\"", ""},
      {"socket/kanji/KanjiConvert.cpp", "#include \"socket/RezUrav.h\"", "kanji includes socket"},
      {"socket/kanji/KanjiText.h", "#include \"platform/win/Tick.h\"", "kanji includes win"},
      {"socket/kanji/KanjiConvert.cpp", "#include \"socket/kanji/KanjiConvert.h\"", ""},
      {"socket/kanji/KanjiConvert.cpp", "#include \"socket/kanji/KanjiWalk.h\"", ""},
      {"socket/kanji/KanjiDetect.cpp", "#include \"socket/kanji/KanjiState.h\"", ""},
      {"socket/kanji/KanjiDetect.cpp", "#include \"socket/kanji/KanjiConvert.h\"", "runs back up"},
      {"socket/kanji/KanjiState.h", "#include \"socket/kanji/KanjiConvert.h\"", "runs back up"},
      {"socket/kanji/KanjiJisRuns.cpp", "#include \"socket/kanji/KanjiDetect.h\"", "runs sideways"},
      {"socket/kanji/KanjiAvx2.cpp", "#include \"socket/kanji/KanjiVec64.h\"", ""},
      {"socket/kanji/KanjiNew.h", "#include \"socket/kanji/KanjiBytes.h\"", "stands on no floor"},
      {"socket/kanji/KanjiWalk.h", "#include \"socket/kanji/KanjiNew.h\"", "stands on no floor"},
      {"console/Unit1.cpp", "#include \"console/Form1Description.h\"", ""},
      {"console/Form1Description.h", "#include \"console/Unit1.h\"", "runs back up"},
      {"console/FormReader.h", "#include \"console/Form1Description.h\"", "runs back up"},
      {"console/main.cpp", "#include \"console/Unit1.h\"", ""},
      {"tests/socket/A_test.cpp", "#include \"socket/kanji/KanjiText.h\"", ""},
  });
}

// FdWatch.h is allowed in win itself, in winsock as a named user, and in tests/platform/win/ and
// tests/platform/winsock/. Every other place reports "internal to win", including other platform
// tests, a test lying directly in tests/platform/, and test support code.
TEST(LayerRules, AnInternalHeaderStaysWithItsLayerItsUsersAndTheStandInTests) {
  const char* fdWatch = "#include \"platform/win/internal/FdWatch.h\"";
  ExpectVerdicts({
      {"platform/win/MessageQueue.cpp", fdWatch, ""},
      {"platform/winsock/SocketTable.cpp", fdWatch, ""},
      {"tests/platform/win/Queue_test.cpp", fdWatch, ""},
      {"tests/platform/winsock/Sockets_test.cpp", fdWatch, ""},
      {"tests/platform/vcl/TTimer_test.cpp", fdWatch, "internal to win"},
      {"tests/platform/Loose_test.cpp", fdWatch, "internal to win"},
      {"platform/vcl/TApplication.cpp", fdWatch, "internal to win"},
      {"socket/RezUrav.cpp", fdWatch, "internal to win"},
      {"console/Unit1.cpp", fdWatch, "internal to win"},
      {"tests/socket/A_test.cpp", fdWatch, "internal to win"},
      {"tests/support/Pump.h", fdWatch, "internal to win"},
      {"bench/A.cpp", fdWatch, "internal to win"},
      {"platform/win/A.cpp", "#include \"platform/winsock/internal/X.h\"", "internal to winsock"},
  });
}

// The second line (spaces around '#'), the third (#include_next) and the seventh (a tab after '#',
// quotes, and a trailing comment) are reported. The include through the macro H and the one inside
// a comment are not.
TEST(LayerRules, EveryFormOfTheDirectiveIsSeenWithItsLine) {
  auto found = tree::CheckFile("socket/A.cpp",
                               "#include <string>\n"
                               "  #  include <unistd.h>\n"
                               "#include_next <fcntl.h>\n"
                               "#define H <termios.h>\n"
                               "#include H\n"
                               "// #include <dlfcn.h> is a comment\n"
                               "#\tinclude \"console/Unit1.h\" // trailing\n");
  // Only three reports are expected: the allowed <string>, the #define, the macro include and the
  // commented-out include produce none.
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].line, 2);
  EXPECT_EQ(found[1].line, 3);
  EXPECT_EQ(found[2].line, 7);
}

// A folder matches only by its whole name: socketry/ is not socket/, and cmake/ is outside every
// checked folder.
TEST(LayerRules, FilesOutsideTheCheckedFoldersAreLeftAlone) {
  EXPECT_TRUE(tree::CheckFile("cmake/textgen/textgen.cpp", "#include <unistd.h>\n").empty());
  EXPECT_TRUE(tree::CheckFile("socketry/A.cpp", "#include <unistd.h>\n").empty());
}

// Paths lose their quotes or brackets, angled ones are marked, and blank lines still count toward
// line numbers. A quoted include with no closing quote is dropped, so only two are found.
TEST(Includes, PathsAreKeptAsWrittenWithTheirKind) {
  auto found = tree::IncludesOf("#include \"a/b.h\"\n\n#include <c>\n#include \"unclosed\n");
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].path, "a/b.h");
  EXPECT_FALSE(found[0].angled);
  EXPECT_EQ(found[1].path, "c");
  EXPECT_TRUE(found[1].angled);
  EXPECT_EQ(found[1].line, 3);
}

}  // namespace
