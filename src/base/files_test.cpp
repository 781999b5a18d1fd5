#include "base/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "base/test_threads.h"
#include "base/unique_fd.h"

namespace mossbank {
namespace {

namespace fs = std::filesystem;

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "mossbank-files-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  void write(const std::string& name, const std::string& text) const {
    std::ofstream(path(name), std::ios::binary) << text;
  }

  std::string contents(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }

  std::string dir_;
};

// Files may grow only to `bytes` while it lives, as on a disk that is full
// there: a write that crosses the bound writes what fits, the next one fails.
class FileSizeBound {
 public:
  explicit FileSizeBound(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &before_);
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit bound = before_;
    bound.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &bound);
  }
  ~FileSizeBound() {
    setrlimit(RLIMIT_FSIZE, &before_);
    std::signal(SIGXFSZ, old_handler_);
  }

 private:
  struct rlimit before_;
  void (*old_handler_)(int);
};

TEST_F(FilesTest, AnAppendThatRunsOutOfRoomLeavesNoPartOfItself) {
  write("spool", "{\"first\":1}\n");
  UniqueFd fd(open(path("spool").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
  ASSERT_TRUE(fd);
  const std::string line = "{\"second\":\"" + std::string(40, 'x') + "\"}\n";
  Status appended;
  {
    FileSizeBound full(12 + 20);  // the line's first 20 bytes fit, no more
    appended = append_whole(fd.get(), line);
  }
  EXPECT_EQ(appended.code, EFBIG);
  EXPECT_EQ(contents("spool"), "{\"first\":1}\n");

  // Once there is room again, the next line follows the last whole one.
  EXPECT_TRUE(append_whole(fd.get(), "{\"third\":3}\n").ok());
  EXPECT_EQ(contents("spool"), "{\"first\":1}\n{\"third\":3}\n");
}

TEST_F(FilesTest, SmallFileReadsOnlyRegularFilesWithinTheLimit) {
  write("exact", std::string(64, 'a'));
  write("over", std::string(65, 'a'));
  write("empty", "");
  fs::create_directory(path("dir"));
  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
  fs::create_symlink(path("exact"), path("link"));
  fs::create_symlink("/dev/zero", path("zero"));
  struct Case {
    const char* name;
    std::optional<std::string> read;
  };
  const Case cases[] = {
      {"exact", std::string(64, 'a')},
      {"empty", std::string()},
      {"link", std::string(64, 'a')},
      {"over", std::nullopt},
      {"dir", std::nullopt},
      {"fifo", std::nullopt},  // no writer: opening it must not wait for one
      {"zero", std::nullopt},
      {"missing", std::nullopt},
  };
  base::testing::BoundedThread reader([&] {
    for (const Case& c : cases) EXPECT_EQ(read_small_file(path(c.name), 64), c.read) << c.name;
  });
  EXPECT_TRUE(reader.join_within(std::chrono::seconds(20)));
}

TEST_F(FilesTest, SmallFileReadsNothingOfWhatItRefuses) {
  // Far past the limit, and sparse: refused on its size, before any read.
  {
    UniqueFd big(open(path("big").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_EQ(ftruncate(big.get(), off_t{1} << 36), 0);
  }
  UniqueFd big(open(path("big").c_str(), O_RDONLY | O_CLOEXEC));
  EXPECT_EQ(read_small_fd(big.get(), 1 << 20), std::nullopt);
  EXPECT_EQ(lseek(big.get(), 0, SEEK_CUR), 0);

  // A pipe keeps every byte that was waiting in it.
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  UniqueFd out(ends[0]), in(ends[1]);
  ASSERT_EQ(::write(in.get(), "{\"by\":\"tray\"}", 13), 13);
  EXPECT_EQ(read_small_fd(out.get(), 1 << 20), std::nullopt);
  char back[32];
  EXPECT_EQ(::read(out.get(), back, sizeof back), 13);
}

TEST_F(FilesTest, SmallFileStopsOneBytePastTheLimitWhateverTheSizeSaid) {
  // /proc files say they are empty and are not: the size is no bound.
  UniqueFd maps(open("/proc/self/maps", O_RDONLY | O_CLOEXEC));
  if (!maps) GTEST_SKIP() << "no /proc here";
  struct stat st;
  ASSERT_EQ(fstat(maps.get(), &st), 0);
  ASSERT_EQ(st.st_size, 0);
  EXPECT_EQ(read_small_fd(maps.get(), 16), std::nullopt);
  EXPECT_EQ(lseek(maps.get(), 0, SEEK_CUR), 17);
}

}  // namespace
}  // namespace mossbank
