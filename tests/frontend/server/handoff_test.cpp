// A second start hands its paths to the running one through the page's own checks, and a note
// left by a run that is gone is recognised as stale.
#include <gtest/gtest.h>

#include "frontend/server/command_args.h"
#include "frontend/server/instance_file.h"
#include "frontend/server/instance_handoff.h"
#include "server_fixture.h"

using namespace frontendtest;
using namespace testsupport;

namespace {

// Checks how a second start finds a running server and passes its paths on, and how the command
// line is read. The server's port and token go into a note, are read back, and then serve as the
// address and key for hand_over. The order matters: the wrong token is tried while the server
// still listens, and the stale note only after it has stopped.
TEST(Handoff, PathsGoToTheRunningOneAndAStaleNoteIsSeen) {
  TempDir root, files;
  Server server(root.path());
  const std::string note = trimvex_ui::instance_file_path(server.folders().runtime);
  trimvex_ui::Instance self{server.port(), server.token(), 1};
  ASSERT_TRUE(trimvex_ui::write_instance(note, self));
#ifndef _WIN32
  struct stat st;
  ASSERT_EQ(stat(note.c_str(), &st), 0);
  // The mask keeps the group and other bits: mode 0600 leaves 0, while 0644 would leave 044.
  EXPECT_EQ(st.st_mode & 077, 0u);  // the token is the user's alone
#endif
  trimvex_ui::Instance read;
  ASSERT_TRUE(trimvex_ui::read_instance(note, read));
  EXPECT_EQ(read.port, self.port);
  EXPECT_EQ(read.token, self.token);

  const std::string path = copy_corpus_file("png/real/tango-icon-address-book-new-32.png", files.path());
  std::string message;
  // Starts at -1 so that the 0 expected below can only have been set by hand_over.
  int pages = -1;
  EXPECT_EQ(trimvex_ui::hand_over(read, {path, files.file("missing.png")}, message, pages),
            trimvex_ui::Handoff::kHandedOver);
  // One missing path does not fail the handover; it is counted and named in the message.
  EXPECT_NE(message.find("handed 1 of 2 paths"), std::string::npos) << message;
  EXPECT_NE(message.find("missing.png"), std::string::npos);
  EXPECT_EQ(pages, 0);
  EXPECT_NE(server.row_of(path), 0u);

  // A wrong token is refused like any other caller's.
  trimvex_ui::Instance wrong = read;
  wrong.token = std::string(64, '0');
  EXPECT_EQ(trimvex_ui::hand_over(wrong, {path}, message, pages), trimvex_ui::Handoff::kRefused);

  const int port = server.port();
  server.stop();
  // The note still holds the right port and token, but nobody answers there, which is told apart
  // from a refusal.
  EXPECT_EQ(trimvex_ui::hand_over(read, {path}, message, pages), trimvex_ui::Handoff::kNone);
  trimvex_ui::remove_instance(note, self);
  EXPECT_FALSE(trimvex_ui::read_instance(note, read));
  (void)port;
}

TEST(CommandArgs, TheProgramsOwnSwitches) {
  trimvex_ui::CommandArgs a;
  std::string error;
  // The bare "--" ends the switches, so "--odd" after it is taken as a path.
  ASSERT_TRUE(trimvex_ui::parse_command_args({"--no-browser", "--port", "8123", "a.png", "--", "--odd"}, a, error));
  EXPECT_FALSE(a.browser);
  EXPECT_EQ(a.port, 8123);
  EXPECT_EQ(a.paths, (std::vector<std::string>{"a.png", "--odd"}));
  ASSERT_TRUE(trimvex_ui::parse_command_args({"--port=0"}, a, error));
  EXPECT_EQ(a.port, 0);
  // 65536 is one above the highest port a 16-bit number can hold.
  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{"--port"}, {"--port", "65536"}, {"--port", "x"}, {"--port="}, {"--colour"}}) {
    EXPECT_FALSE(trimvex_ui::parse_command_args(bad, a, error));
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
