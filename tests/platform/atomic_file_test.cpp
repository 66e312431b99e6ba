#include "platform/atomic_file.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/read_file.h"
#include "support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;

class AtomicFileTest : public ::testing::Test {
 protected:
  static void WriteRaw(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
  }
  static std::string ReadRaw(const fs::path& file) {
    return platform::ReadRegularFile(file, 1 << 20).value_or("<unreadable>");
  }
  // Names in the folder, sorted.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  testing_support::ScratchFolder scratch_{"atomic_file_test"};
  fs::path dir_ = scratch_.path();
};

// A write through a symlink replaces what the link points at and leaves the
// link a link, whatever the shape of the chain.
TEST_F(AtomicFileTest, SymlinksKeepTheirPlace) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> links;  // link -> target, in order
    const char* written;                                     // the name written to
    const char* target;                                      // where the bytes must land
  } cases[] = {
      {"relative", {{"l", "t"}}, "l", "t"},
      {"absolute", {{"l", "ABS:t"}}, "l", "t"},
      {"chain", {{"l2", "t"}, {"l1", "l2"}}, "l1", "t"},
      {"into a subfolder", {{"l", "sub/t"}}, "l", "sub/t"},
      {"dangling: creates the target", {{"l", "new"}}, "l", "new"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "sub");
    // The target "new" is not created beforehand, which is what makes its link dangle.
    if (std::string(c.target) != "new") WriteRaw(dir_ / c.target, "old");
    for (const auto& [link, to] : c.links) {
      std::string target = to;
      // The folder is known only at run time, so "ABS:" marks a target to be made absolute:
      // "ABS:t" loses its 4 leading characters and becomes t inside dir_. Other targets stay
      // relative and resolve from the folder the link is in.
      if (target.rfind("ABS:", 0) == 0) target = (dir_ / target.substr(4)).string();
      fs::create_symlink(target, dir_ / link);
    }
    ASSERT_TRUE(platform::WriteFileAtomically(dir_ / c.written, "new bytes"));
    EXPECT_EQ(ReadRaw(dir_ / c.target), "new bytes");
    for (const auto& link : c.links) EXPECT_TRUE(fs::is_symlink(dir_ / link.first));
    // Ensures that the bytes went into a file of its own at the end of the chain.
    EXPECT_FALSE(fs::is_symlink(dir_ / c.target));
  }
}

// In a folder that others may write to and that is sticky (/tmp), a link is
// followed only when it belongs to the writer, to root or to the folder's
// owner, at every step of the way: another user's link could otherwise
// point the writer at any file it may write.
TEST_F(AtomicFileTest, LinksOfOthersInStickyFoldersAreNotFollowed) {
  if (geteuid() != 0) GTEST_SKIP() << "links of another user can be made only by root";
  constexpr uid_t kOther = 4321;
  constexpr uid_t kThird = 4322;
  struct Case {
    const char* name;
    mode_t folder_mode;
    uid_t folder_owner;
    uid_t link_owner;
    uid_t writer;         // the uid the write runs as
    const char* written;  // below the folder "s"; "l" and "d" are links in it
    bool followed;
  } cases[] = {
      {"own link", 01777, 0, 0, 0, "l", true},
      {"another user's link", 01777, 0, kOther, 0, "l", false},
      {"another user's link to a folder", 01777, 0, kOther, 0, "d/t", false},
      {"a link of the folder's owner", 01777, kOther, kOther, 0, "l", true},
      {"not sticky", 0777, 0, kOther, 0, "l", true},
      {"sticky, others may not write", 01775, 0, kOther, 0, "l", true},
      {"the writer's own link, not root", 01777, 0, kOther, kOther, "l", true},
      {"root's link, not root", 01777, 0, 0, kOther, "l", true},
      {"a third user's link, not root", 01777, 0, kThird, kOther, "l", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "s");
    fs::create_directories(dir_ / "real");
    ASSERT_EQ(chmod((dir_ / "real").c_str(), 0777), 0);
    WriteRaw(dir_ / "real" / "t", "old");
    ASSERT_EQ(chmod((dir_ / "real" / "t").c_str(), 0666), 0);
    fs::create_symlink(dir_ / "real" / "t", dir_ / "s" / "l");
    fs::create_symlink(dir_ / "real", dir_ / "s" / "d");
    for (const char* link : {"l", "d"}) {
      ASSERT_EQ(lchown((dir_ / "s" / link).c_str(), c.link_owner, c.link_owner), 0);
    }
    ASSERT_EQ(chown((dir_ / "s").c_str(), c.folder_owner, c.folder_owner), 0);
    ASSERT_EQ(chmod((dir_ / "s").c_str(), c.folder_mode), 0);
    const fs::path written = dir_ / "s" / c.written;

    // The write runs in a child, so that it can take the writer's uid.
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(pipe_fds[0]);
      if (c.writer != 0 && (setresgid(c.writer, c.writer, c.writer) != 0 ||
                            setresuid(c.writer, c.writer, c.writer) != 0)) {
        _exit(3);
      }
      auto result = platform::WriteFileAtomically(written, "new");
      const std::string detail = result ? "" : result.error().detail;
      (void)!write(pipe_fds[1], detail.data(), detail.size());
      _exit(result ? 0 : 1);
    }
    close(pipe_fds[1]);
    std::string detail;
    char buffer[512];
    for (ssize_t got; (got = read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
      detail.append(buffer, static_cast<std::size_t>(got));
    close(pipe_fds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.followed ? 0 : 1) << detail;
    EXPECT_EQ(ReadRaw(dir_ / "real" / "t"), c.followed ? "new" : "old");
    EXPECT_TRUE(fs::is_symlink(dir_ / "s" / "l"));
    if (!c.followed) {
      EXPECT_NE(detail.find("'" + written.string() + "'"), std::string::npos) << detail;
      EXPECT_NE(detail.find("another user"), std::string::npos) << detail;
    }
  }
}

// Refused targets are left exactly as they were, and refusing never blocks.
TEST_F(AtomicFileTest, RefusesWhatIsNoRegularFile) {
  fs::create_directories(dir_ / "folder");
  // Nobody opens the other end of this pipe, so an ordinary blocking open for writing would hang
  // the test here instead of failing.
  ASSERT_EQ(mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  fs::create_symlink("fifo", dir_ / "to_fifo");
  // Each of the two links points at the other, so following them never reaches a file.
  fs::create_symlink("loop2", dir_ / "loop1");
  fs::create_symlink("loop1", dir_ / "loop2");
  struct Case {
    const char* name;
    platform::Errc code;
  } cases[] = {
      {"folder", platform::Errc::kInvalidInput},  {"fifo", platform::Errc::kInvalidInput},
      {"to_fifo", platform::Errc::kInvalidInput}, {"loop1", platform::Errc::kNotFound},
      {"missing/x", platform::Errc::kIo},         {"folder/", platform::Errc::kInvalidInput},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto written = platform::WriteFileAtomically(dir_.string() + "/" + c.name, "x");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().code, c.code);
    EXPECT_FALSE(written.error().detail.empty());
  }
  EXPECT_TRUE(fs::is_fifo(dir_ / "fifo"));
  // The listing also shows that "missing" was not created to make room for "missing/x", and that
  // no temporary file remains.
  EXPECT_EQ(Entries(), (std::vector<std::string>{"fifo", "folder", "loop1", "loop2", "to_fifo"}));
}

// A rewrite keeps the mode of the file it replaces; a new file gets
// 0666 & ~umask. Run as root, it also keeps another user's owner and group.
TEST_F(AtomicFileTest, KeepsModeOwnerAndGroup) {
  const fs::path file = dir_ / "f";
  for (mode_t mode : {0600u, 0640u, 0604u, 0755u}) {
    SCOPED_TRACE(mode);
    WriteRaw(file, "old");
    // Set with chmod because the umask would trim a mode given at creation.
    ASSERT_EQ(chmod(file.c_str(), mode), 0);
    ASSERT_TRUE(platform::WriteFileAtomically(file, "new"));
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode);
  }
  // With this mask a new file gets 0666 & ~027 = 0640. The mask belongs to the whole process, so
  // it is put back right after the write.
  const mode_t old_mask = umask(027);
  ASSERT_TRUE(platform::WriteFileAtomically(dir_ / "fresh", "x"));
  umask(old_mask);
  struct stat fresh {};
  ASSERT_EQ(stat((dir_ / "fresh").c_str(), &fresh), 0);
  EXPECT_EQ(fresh.st_mode & 07777, 0640u);

  // The checks above have already run at this point; only the part about owners is skipped. The
  // user and group numbers below differ, so mixing them up would show.
  if (geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  ASSERT_EQ(chown(file.c_str(), 4321, 4322), 0);
  ASSERT_EQ(chmod(file.c_str(), 0660), 0);
  ASSERT_TRUE(platform::WriteFileAtomically(file, "by root"));
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 4321u);
  EXPECT_EQ(st.st_gid, 4322u);
  EXPECT_EQ(st.st_mode & 07777, 0660u);
  EXPECT_EQ(ReadRaw(file), "by root");
}

TEST_F(AtomicFileTest, LongestNamesFit) {
  // 255 bytes is the usual limit for one name, so a temporary name made by adding to the target's
  // name would not fit. The first write creates the file and the second replaces it, which covers
  // both paths.
  for (std::size_t length : {200u, 201u, 254u, 255u}) {
    SCOPED_TRACE(length);
    const fs::path file = dir_ / std::string(length, 'n');
    ASSERT_TRUE(platform::WriteFileAtomically(file, "a"));
    ASSERT_TRUE(platform::WriteFileAtomically(file, "b"));
    EXPECT_EQ(ReadRaw(file), "b");
    fs::remove(file);
  }
  // Two long names that start alike do not share temporary files.
  const std::string stem(230, 'x');
  ASSERT_TRUE(platform::WriteFileAtomically(dir_ / (stem + "1"), "1"));
  ASSERT_TRUE(platform::WriteFileAtomically(dir_ / (stem + "2"), "2"));
  EXPECT_EQ(Entries(), (std::vector<std::string>{stem + "1", stem + "2"}));
}

// A full disk or a file size limit: the first write is short, the next one
// fails. Either way the old file stays and nothing is left behind.
TEST_F(AtomicFileTest, ShortWritesAreReported) {
  const fs::path file = dir_ / "f";
  WriteRaw(file, "old");
  rlimit old_limit{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  rlimit small = old_limit;
  // Only the soft limit is lowered, so it can be raised again without special rights. The 5000
  // bytes stop at 1000, and of the two parts the first 600 fit while the second would reach 1200.
  small.rlim_cur = 1000;
  // By default this signal ends the process; ignored, it lets the write fail with an error that
  // can be checked.
  auto old_handler = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  auto whole = platform::WriteFileAtomically(file, std::string(5000, 'x'));
  auto parts = platform::AtomicFile::Begin(file);
  bool part_written = parts && parts->Write(std::string(600, 'x')).ok();
  auto second = parts ? parts->Write(std::string(600, 'x')) : platform::Result<void>();
  // The limit and the handler are restored before the results are checked, so that a failed check
  // cannot return early and leave them in force for later tests.
  setrlimit(RLIMIT_FSIZE, &old_limit);
  signal(SIGXFSZ, old_handler);
  ASSERT_FALSE(whole);
  EXPECT_EQ(whole.error().code, platform::Errc::kIo);
  EXPECT_NE(whole.error().detail.find("'" + file.string() + "'"), std::string::npos)
      << whole.error().detail;
  EXPECT_TRUE(part_written);
  EXPECT_FALSE(second);
  // After a failed write the commit must fail too, or a file cut short would replace the old one.
  EXPECT_FALSE(parts->Commit());
  EXPECT_EQ(ReadRaw(file), "old");
  // The writer still exists here, so its temporary file has to be gone before its destructor runs.
  EXPECT_EQ(Entries(), std::vector<std::string>{"f"});
}

TEST_F(AtomicFileTest, DiscardedOrDestroyedLeavesTheTarget) {
  const fs::path file = dir_ / "f";
  WriteRaw(file, "old");
  {
    // Goes out of scope without a commit, so its destructor has to remove the temporary file.
    auto a = platform::AtomicFile::Begin(file);
    ASSERT_TRUE(a);
    ASSERT_TRUE(a->Write("lost"));
  }
  auto b = platform::AtomicFile::Begin(file);
  ASSERT_TRUE(b);
  ASSERT_TRUE(b->Write("lost too"));
  b->Discard();
  EXPECT_FALSE(b->Commit());
  EXPECT_EQ(ReadRaw(file), "old");
  // b is still alive, which shows that Discard itself removed the file.
  EXPECT_EQ(Entries(), std::vector<std::string>{"f"});
}

// A writer killed before its rename leaves its temporary file; the next
// write of the same file removes it. A live writer's file is left alone.
TEST_F(AtomicFileTest, NextWriteRemovesWhatAKilledWriterLeft) {
  const fs::path file = dir_ / "f";
  const fs::path other = dir_ / "g";
  WriteRaw(file, "old");
  for (const fs::path& victim : {file, other}) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      auto out = platform::AtomicFile::Begin(victim);
      // SIGKILL cannot be caught and no destructor runs, so the temporary file stays behind as
      // after a real crash.
      if (out && out->Write("torn")) raise(SIGKILL);
      // Reached only if the write failed or the kill did not work. Leaving this way keeps the
      // child from running the rest of the tests and from removing the folder the parent uses; the
      // parent then fails on WIFSIGNALED.
      _exit(1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
  }
  EXPECT_EQ(Entries().size(), 3u);  // f and two temporary files

  auto live = platform::AtomicFile::Begin(file);
  ASSERT_TRUE(live);
  ASSERT_TRUE(live->Write("live"));
  // Writes the same file while the other writer is still open, so the cleanup has to tell a live
  // writer's file from one left by a killed process.
  ASSERT_TRUE(platform::WriteFileAtomically(file, "next"));
  EXPECT_EQ(ReadRaw(file), "next");
  // f, the live writer's file, and g's leftover (another file's business).
  EXPECT_EQ(Entries().size(), 3u);
  // The later commit wins: "live" was written before "next" but replaces it.
  ASSERT_TRUE(live->Commit());
  EXPECT_EQ(ReadRaw(file), "live");
  ASSERT_TRUE(platform::WriteFileAtomically(other, "g"));
  EXPECT_EQ(Entries(), (std::vector<std::string>{"f", "g"}));
}

TEST_F(AtomicFileTest, RefuseSameFile) {
  WriteRaw(dir_ / "in", "table");
  WriteRaw(dir_ / "other", "x");
  fs::create_symlink("in", dir_ / "link");
  // A hard link shares no part of its path with "in" beyond the folder, so only comparing the
  // files themselves can find it, not comparing resolved paths. An output that does not exist yet
  // cannot be the input and is allowed.
  fs::create_hard_link(dir_ / "in", dir_ / "hard");
  struct Case {
    const char* output;
    bool refused;
  } cases[] = {
      {"in", true},   {"./in", true},   {"link", true},
      {"hard", true}, {"other", false}, {"missing", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    auto checked = platform::RefuseSameFile(dir_ / c.output, dir_ / "in");
    EXPECT_EQ(!checked.ok(), c.refused);
    if (!checked) {
      EXPECT_EQ(checked.error().code, platform::Errc::kInvalidInput);
    }
  }
}

}  // namespace
