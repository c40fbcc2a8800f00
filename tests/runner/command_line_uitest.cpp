// The program's own options, answered by the program itself as a process
// with no display at all: had it made its window, Qt would have aborted.

#include "runner/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/dbus_mock.h"
#include "testing/scoped_environment.h"
#include "testing/temp_dir.h"

namespace talpex::runnertest {
namespace command_line_uitest {
namespace {

struct ProgramRun {
  int status = -1;
  std::string out;
  std::string err;
};

// The program with `args`, its standard output and error kept apart.
ProgramRun runProgram(const std::vector<std::string>& args) {
  testkit::TempDir dir{"talpex-options"};
  std::vector<std::string> argv{"/bin/sh", "-c", "exec \"$0\" \"$@\" >\"$TALPEX_OUT\" 2>\"$TALPEX_ERR\"",
                                TALPEX_PROGRAM};
  argv.insert(argv.end(), args.begin(), args.end());
  testkit::ScopedEnvironment env;
  env.set("TALPEX_OUT", dir.file("out"));
  env.set("TALPEX_ERR", dir.file("err"));
  for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.unset(v);
  ProgramRun run;
  run.status = testkit::runCommand(argv).status;
  run.out = testkit::readFile(dir / "out");
  run.err = testkit::readFile(dir / "err");
  return run;
}

TEST(ProgramOptions, HelpAndVersionAnswerOnStandardOutputAndAnUnknownOptionIsRefused) {
  const ProgramRun version = runProgram({"--version"});
  EXPECT_EQ(version.status, 0) << version.err;
  EXPECT_EQ(version.out, "Talpex 1.7.16+123\n");
  EXPECT_EQ(version.err, "");

  for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"}, {"-h"}, {"--help", "--bogus"}}) {
    const ProgramRun help = runProgram(args);
    EXPECT_EQ(help.status, 0) << args.front() << ": " << help.err;
    EXPECT_TRUE(help.out.starts_with("Usage: Talpex [OPTION]\n")) << help.out;
    for (const char* option : {"--help", "--version"}) EXPECT_NE(help.out.find(option), std::string::npos) << option;
    EXPECT_EQ(help.err, "");
  }

  // Refused before anything after it is read, and before any window.
  for (const std::string option : {"--bogus", "-platform", "--versions"}) {
    const ProgramRun refused = runProgram({option, "--version"});
    EXPECT_EQ(refused.status, command_line::kUsageError) << option << ": " << refused.err;
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, "Talpex: unknown option '" + option + "'\nTry 'Talpex --help' for the options.\n");
  }
}

// What the program starts with as usual (a window, which this process cannot
// open): the menu entry's and a second start's bare start, words that are no
// option, and anything after "--".
TEST(ProgramOptions, ArgumentsThatAreNoOptionOfItsOwnStartTheProgram) {
  const std::vector<std::vector<std::string>> cases{
      {}, {"talpex://open"}, {"-"}, {""}, {"--", "--version"}, {"x", "--", "-h"},
  };
  for (const auto& args : cases) {
    EXPECT_FALSE(command_line::answer(args).has_value()) << (args.empty() ? "(none)" : args.front());
  }
}

}  // namespace
}  // namespace command_line_uitest
}  // namespace talpex::runnertest
