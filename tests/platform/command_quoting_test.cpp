// Arguments reach a child exactly as given, whatever they hold: spaces, quotes, backslashes
// before quotes and at the end, tabs, empty arguments and non-ASCII text.
#include <gtest/gtest.h>

#include "engine/location/command_runner.h"

namespace tavrin {
namespace {

TEST(CommandQuoting, EveryArgumentArrivesUnchanged) {
    const std::vector<std::string> args = {
        "plain",
        "with space",
        "",
        "quote\"inside",
        "trailing\\",
        "two\\\\\"quoted",
        "\\\\server\\share\\",
        "tab\there",
        "\"whole\"",
        "caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC",
        "a b\\ c\\\\",
        "%PATH% & | < > ^",
    };
    std::vector<std::string> argv{TAVRIN_PRINT_ARGS_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string expected;
    for (const std::string& a : args) {
        expected += "[" + a + "]\n";
    }
    EXPECT_EQ(getCommandStdout(argv), expected);
}

}  // namespace
}  // namespace tavrin
