/*
 * Starts real child processes, mostly short python3 scripts, and checks how their output comes
 * back through three calls. runCommand passes cleaned lines to a RecordingOutput and returns the
 * same lines, their joined text and the exit status; given a file, it sends standard output there
 * raw and treats only error output as lines. getCommandStdout and getCommandReport instead return
 * one text with line ends folded, and part ways on bytes that are not UTF-8. A program that cannot
 * start is an ordinary result for all three, while an output file that cannot be created makes
 * runCommand throw TavrinError.
 */
#include "engine/location/command_runner.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "engine/base/tavrin_error.h"
#include "support/test_support.h"

namespace tavrin {
namespace {

using test::RecordingOutput;
using test::TempDir;

// Debian's python3 starts fastest; a bare name is looked up on the search path.
std::string python() {
    return std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
}

// A python3 child that writes the given bytes (a Python bytes literal) to its standard output.
std::vector<std::string> writer(const std::string& bytesLiteral) {
    // The literal is pasted into the script as it is, so it must be valid Python. Writing through
    // sys.stdout.buffer skips Python's text layer, so no encoding or newline translation changes
    // the bytes.
    return {python(), "-c", "import sys; sys.stdout.buffer.write(" + bytesLiteral + ")"};
}

struct LineCase {
    // Becomes the test's name suffix, so it must be unique and hold only letters, digits or
    // underscores.
    const char* name;
    const char* bytes;  // Python bytes literal
    std::vector<std::string> printed;
    // The printed lines joined with no separator: {"a", "b"} gives "ab".
    const char* output;
};

class RunCommandLines : public ::testing::TestWithParam<LineCase> {};

TEST_P(RunCommandLines, PrintsEachLineAndJoinsThem) {
    RecordingOutput out;
    const CommandOutcome outcome = runCommand(writer(GetParam().bytes), out);
    EXPECT_EQ(outcome.exitStatus, 0);
    EXPECT_EQ(out.lines, GetParam().printed);
    EXPECT_EQ(outcome.lines, GetParam().printed);
    EXPECT_EQ(outcome.output, GetParam().output);
    EXPECT_TRUE(out.statuses.empty());
}

// In the bytes field a doubled backslash leaves the escape for Python to decode. In the expected
// text, "\\xff" is four visible characters, while "\xc3\xa9" is the two real bytes of one letter.
// In TruncatedSequence, e2 82 opens a three-byte sequence that a space cuts short, so both bytes
// are shown as escapes, the valid c3 a9 stays and the tab at the end goes. Trimming also covers
// the no-break space (c2 a0) and the ideographic space (e3 80 80), but leading blanks stay.
INSTANTIATE_TEST_SUITE_P(
    Cases, RunCommandLines,
    ::testing::Values(LineCase{"CrLf", "b'a\\r\\nb\\r\\n'", {"a", "b"}, "ab"},
                      LineCase{"EmptyLine", "b'x\\n\\ny\\n'", {"x", "", "y"}, "xy"},
                      LineCase{"Blanks", "b'  5  \\n'", {"  5"}, "  5"},
                      LineCase{"ByteFF", "b'\\xffA\\n'", {"\\xffA"}, "\\xffA"},
                      LineCase{"TruncatedSequence",
                               "b'\\xe2\\x82 x\\xc3\\xa9\\t\\n'",
                               {"\\xe2\\x82 x\xc3\xa9"},
                               "\\xe2\\x82 x\xc3\xa9"},
                      LineCase{"UnicodeSpaceAtEnd", "b'v\\xc2\\xa0\\xe3\\x80\\x80\\n'", {"v"}, "v"},
                      LineCase{"LastLineWithoutEnd", "b'one\\nend'", {"one", "end"}, "oneend"},
                      LineCase{"NoOutput", "b''", {}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Each print but the last flushes, because Python holds back piped standard output and err1 could
// otherwise overtake out1. The exit flushes out2.
TEST(RunCommand, MergesErrorOutputInOrder) {
    RecordingOutput out;
    const CommandOutcome outcome =
        runCommand({python(), "-c",
                    "import sys\n"
                    "print('out1', flush=True); print('err1', file=sys.stderr, flush=True)\n"
                    "print('out2', flush=True); sys.exit(3)"},
                   out);
    EXPECT_EQ(outcome.exitStatus, 3);
    EXPECT_EQ(out.lines, (std::vector<std::string>{"out1", "err1", "out2"}));
    EXPECT_EQ(outcome.output, "out1err1out2");
}

TEST(RunCommand, PassesArgumentsAsTheyAreWithEmptyInput) {
    RecordingOutput out;
    // A shell would split, unquote, expand or drop each of these, so they arrive unchanged only if
    // none is involved.
    const std::vector<std::string> args{"two words", "\"quoted\"", "$HOME", "a;b|c", "*", ""};
    std::vector<std::string> argv{"python3", "-c",
                                  "import sys\n"
                                  "print(len(sys.stdin.read()))\n"
                                  "for a in sys.argv[1:]: print('[' + a + ']')"};
    argv.insert(argv.end(), args.begin(), args.end());
    runCommand(argv, out);
    // The child first prints the length of its standard input; 0 means it met the end of input at
    // once.
    std::vector<std::string> expected{"0"};
    for (const auto& a : args) {
        expected.push_back("[" + a + "]");
    }
    EXPECT_EQ(out.lines, expected);
}

TEST(RunCommand, OutputFileTakesStandardOutputByteForByte) {
    TempDir dir;
    const auto file = dir / "report.txt";
    // Longer than the 16 bytes written later, so a missing truncation would leave a tail of old
    // text.
    test::writeFile(file, "old content that must go");
    RecordingOutput out;
    const CommandOutcome outcome = runCommand(writer("b'line 1\\r\\n\\xff  \\nlast'"), out, file);
    EXPECT_EQ(outcome.exitStatus, 0);
    EXPECT_TRUE(out.lines.empty());
    EXPECT_EQ(outcome.output, "");
    EXPECT_EQ(test::readFile(file), "line 1\r\n\xff  \nlast");
}

TEST(RunCommand, OutputFileLeavesErrorOutputOnTheConsole) {
    TempDir dir;
    const auto file = dir / "report.txt";
    RecordingOutput out;
    const CommandOutcome outcome =
        runCommand({python(), "-c",
                    "import sys\nprint('data')\nprint('Cannot open volume  ', file=sys.stderr)"},
                   out, file);
    EXPECT_EQ(out.lines, (std::vector<std::string>{"Cannot open volume"}));
    EXPECT_EQ(outcome.output, "Cannot open volume");
    EXPECT_EQ(test::readFile(file), "data\n");
}

TEST(RunCommand, ProgramThatCannotStartIsReportedLikeAFailingTool) {
    TempDir dir;
    const auto file = dir / "report.txt";
    test::writeFile(file, "stale");
    RecordingOutput out;
    const CommandOutcome outcome = runCommand({"tavrin-no-such-tool", "-x"}, out, file);
    EXPECT_NE(outcome.exitStatus, 0);
    ASSERT_EQ(out.lines.size(), 1U);
    EXPECT_EQ(out.lines[0], cannotStartLine("tavrin-no-such-tool", "No such file or directory"));
    EXPECT_EQ(outcome.output, out.lines[0]);
    // The file is emptied even though the program never ran, so stale content cannot pass for its
    // output. The check comes first because file_size throws on a missing file.
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(std::filesystem::file_size(file), 0U);
}

TEST(RunCommand, ProgramThatIsNotExecutableCannotStart) {
    TempDir dir;
    const auto script = dir / "not-executable";
    // The test depends on the file being created without an execute permission.
    test::writeFile(script, "#!/bin/sh\necho hi\n");
    RecordingOutput out;
    const CommandOutcome outcome = runCommand({script.string()}, out);
    EXPECT_NE(outcome.exitStatus, 0);
    ASSERT_EQ(out.lines.size(), 1U);
    EXPECT_NE(out.lines[0].find("Cannot start the program"), std::string::npos);
}

TEST(RunCommand, OutputFileThatCannotBeCreatedIsAFailure) {
    TempDir dir;
    RecordingOutput out;
    EXPECT_THROW(runCommand(writer("b'x'"), out, dir / "missing" / "report.txt"), TavrinError);
}

// A child that writes a lot to both streams, interleaved, never blocks the runner.
constexpr const char* kFloodBoth =
    "import sys\n"
    "for i in range(4000):\n"
    "    sys.stdout.write('out %05d ' % i + 'o' * 200 + '\\n')\n"
    "    sys.stderr.write('err %05d ' % i + 'e' * 200 + '\\n')\n";

// Each stream carries 4000 lines of 211 bytes, about 844,000 bytes, far beyond a pipe's usual
// buffer. Only the count is checked: a flushed chunk of standard output can end in mid-line and
// have an err line spliced in, but the line ends still total 8000.
TEST(RunCommand, ChildFillingBothStreamsMerged) {
    RecordingOutput out;
    const CommandOutcome outcome = runCommand({python(), "-c", kFloodBoth}, out);
    EXPECT_EQ(outcome.exitStatus, 0);
    EXPECT_EQ(out.lines.size(), 8000U);
}

TEST(RunCommand, ChildFillingBothStreamsWithOutputFile) {
    TempDir dir;
    const auto file = dir / "out.txt";
    RecordingOutput out;
    const CommandOutcome outcome = runCommand({python(), "-c", kFloodBoth}, out, file);
    EXPECT_EQ(outcome.exitStatus, 0);
    EXPECT_EQ(out.lines.size(), 4000U);
    EXPECT_EQ(out.lines.front().substr(0, 9), "err 00000");
    EXPECT_EQ(test::splitLines(test::readFile(file)).size(), 4000U);
}

TEST(GetCommandStdout, FoldsLineEnds) {
    EXPECT_EQ(getCommandStdout(writer("b'37\\n'")), "37\n");
    EXPECT_EQ(getCommandStdout(writer("b'37\\r\\n'")), "37\n");
    // A lone CR counts as a line end and CR LF as one, so the run CR CR LF gives two.
    EXPECT_EQ(getCommandStdout(writer("b'a\\rb\\r\\r\\nc'")), "a\nb\n\nc");
    EXPECT_EQ(getCommandStdout(writer("b'  \\xc3\\xa9  '")), "  \xc3\xa9  ");
}

// Points this process's error output at a file while alive.
class CapturedStderr {
  public:
    explicit CapturedStderr(const std::filesystem::path& file) {
        std::fflush(stderr);
        // dup2 below closes the original descriptor 2, so a duplicate must be kept to restore it.
        saved_ = dup(2);
        const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 2);
        close(fd);
    }
    ~CapturedStderr() {
        // Flushing before the switch back sends text still buffered to the file, not to the
        // restored stream.
        std::fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
    }
    // A copy would restore and close the same saved descriptor twice.
    CapturedStderr(const CapturedStderr&) = delete;
    CapturedStderr& operator=(const CapturedStderr&) = delete;

  private:
    int saved_;
};

TEST(GetCommandStdout, ErrorOutputGoesWhereOursGoes) {
    TempDir dir;
    const auto errFile = dir / "stderr.txt";
    std::string captured;
    {
        // Redirection is done on the descriptor because a child inherits descriptors, not this
        // process's stderr stream. The block ends before the checks so that error output is
        // restored by then.
        CapturedStderr redirect(errFile);
        captured = getCommandStdout({python(), "-c", kFloodBoth});
    }
    EXPECT_EQ(test::splitLines(captured).size(), 4000U);
    EXPECT_EQ(test::splitLines(test::readFile(errFile)).size(), 4000U);
}

// A report read by label keeps its lines when a name in it is not UTF-8 (a tool printing in the
// system's code page): the bad byte is shown as \xNN, where getCommandStdout refuses the text.
TEST(GetCommandReport, ShowsBytesThatAreNotUtf8AndFoldsLineEnds) {
    const auto argv = writer("b'Name: bild \\xe4.jpg\\r\\nStarting address: 12, length: 3\\r\\n'");
    EXPECT_EQ(getCommandReport(argv), "Name: bild \\xe4.jpg\nStarting address: 12, length: 3\n");
    EXPECT_THROW(getCommandStdout(argv), TavrinError);
    EXPECT_EQ(getCommandReport({"tavrin-no-such-tool"}), "");
}

TEST(GetCommandStdout, ProgramThatCannotStartGivesEmptyText) {
    // The result is the same as for a program that prints nothing, so callers cannot tell the two
    // apart.
    EXPECT_EQ(getCommandStdout({"tavrin-no-such-tool"}), "");
}

TEST(GetCommandStdout, OutputThatIsNotUtf8IsAFailure) {
    EXPECT_THROW(getCommandStdout(writer("b'12\\xff\\n'")), TavrinError);
}

TEST(CommandRunner, EmptyArgumentVectorIsAFailure) {
    RecordingOutput out;
    // An empty vector names no program and throws, unlike a name that is not found.
    EXPECT_THROW(runCommand({}, out), TavrinError);
    EXPECT_THROW(getCommandStdout({}), TavrinError);
}

}  // namespace
}  // namespace tavrin
