/*
 * Tests the base platform layer through its public calls: the debug sink, atomic file writes,
 * PendingFile and FileWriter, temporary-file sweeps, path helpers, TMemoryStream, ClassRegistry
 * and the XML writer. File tests run on the TempDir fixture, which gives each test a fresh folder
 * and deletes it afterwards, so a listing shows exactly what each call left behind. Each test
 * checks the result or the exception, and also the side effects on disk or on a stream's size and
 * position.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/debug.h"
#include "platform/base/errors.h"
#include "platform/base/fd.h"
#include "platform/base/file.h"
#include "platform/base/file_writer.h"
#include "platform/base/object.h"
#include "platform/base/stream.h"
#include "platform/base/xml.h"
#include "tests/support/file_data.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using namespace wd::base;
using wd::test::ReadAll;

// ---- Debug sink ----

TEST(DebugSink, CapturesOutputWhileAlive) {
  // The sink records DebugOutput lines only while it exists, and only from DebugOutput's own log
  // domain: the g_log call uses the debug level in another domain and must not be captured.
  DebugSink sink;
  DebugOutput("first");
  DebugOutput("100% %s %d");  // format characters pass through literally
  g_log("wendrel-other", G_LOG_LEVEL_DEBUG, "other domain");
  EXPECT_EQ(sink.Lines(), (std::vector<std::string>{"first", "100% %s %d"}));
  EXPECT_TRUE(sink.Contains("% %s"));
  EXPECT_FALSE(sink.Contains("other domain"));
}

// Each of the 4 × 50 = 200 texts is distinct, so a set of 200 entries shows that no line from any
// thread was lost.
TEST(DebugSink, CapturesOutputOfOtherThreads) {
  DebugSink sink;
  constexpr int kThreads = 4, kLines = 50;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kLines; ++i) {
        DebugOutput("t" + std::to_string(t) + "-" + std::to_string(i));
      }
    });
  }
  for (auto& thread : threads) thread.join();
  const auto lines = sink.Lines();
  EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()).size(), size_t{kThreads * kLines});
  EXPECT_TRUE(sink.Contains("t3-49"));
}

// Two sinks are alive at once; after the inner one is destroyed, later output must still reach the
// outer one.
TEST(DebugSink, StopsCapturingWhenDestroyed) {
  DebugSink outer;
  {
    DebugSink inner;
    DebugOutput("during");
    EXPECT_TRUE(inner.Contains("during"));
  }
  // The inner sink's handler is gone: output reaches the sink still alive (and nothing touches
  // the destroyed one, which the sanitizer build would report).
  DebugOutput("after");
  EXPECT_TRUE(outer.Contains("after"));
}

// ---- Files ----

class TempDir : public testing::Test {
 protected:
  // TempDir creates a fresh folder for each test. mkdtemp replaces the XXXXXX in the buffer in
  // place, so pattern then holds the path of the created folder; if it fails, the ASSERT ends
  // SetUp with dir_ still empty, and TearDown removes nothing.
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "wd-base-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
    dir_ = pattern;
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  // Joins a name under the test folder; the name may contain subfolders, as in
  // "res/sub/target.bin".
  std::string Path(const std::string& name) const { return (fs::path(dir_) / name).string(); }

  // Lists only the direct entries of the folder, or of a subfolder when sub is given, sorted by
  // std::set. The directory_iterator throws if that folder is missing.
  std::set<std::string> List(const std::string& sub = "") const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(fs::path(dir_) / sub)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

  std::string dir_;
};

using Files = TempDir;
using XmlFile = TempDir;

TEST_F(Files, WriteThenReadBinary) {
  // Larger than one read chunk, every byte value included.
  std::vector<uint8_t> data(200'000);
  // The pattern mixes in i / 256 so that successive 256-byte blocks differ; for example, i = 256
  // gives 1792 + 1 = 1793, which is stored as 1.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + i / 256);
  WriteFileAtomic(Path("data.bin"), data);
  EXPECT_EQ(ReadFileBytes(Path("data.bin")), data);
  EXPECT_EQ(List(), std::set<std::string>{"data.bin"});  // no temporary left

  // An empty string_view still produces a file, and it reads back with zero bytes.
  WriteFileAtomic(Path("empty"), std::string_view());
  EXPECT_TRUE(ReadFileBytes(Path("empty")).empty());
  EXPECT_EQ(List(), (std::set<std::string>{"data.bin", "empty"}));
}

TEST_F(Files, WriteReplacesExistingFile) {
  // The new content is shorter than the old one and holds an embedded NUL (the s literal keeps
  // it), so this checks that the file is replaced whole, not overwritten in place.
  WriteFileAtomic(Path("a.txt"), "a much longer old content\n");
  WriteFileAtomic(Path("a.txt"), "new\0x"s);
  EXPECT_EQ(ReadAll(Path("a.txt")), "new\0x"s);
  EXPECT_EQ(List(), std::set<std::string>{"a.txt"});
}

TEST_F(Files, WriteIntoMissingFolderThrowsAndCreatesNothing) {
  // The parent folder is not created on demand: the write throws FileError and leaves no trace.
  EXPECT_THROW(WriteFileAtomic(Path("missing/a.txt"), "x"), FileError);
  EXPECT_FALSE(fs::exists(Path("missing")));
  EXPECT_TRUE(List().empty());
}

TEST_F(Files, FailedRenameLeavesTargetAndNoTemporary) {
  // A folder stands at the target path, so the final rename fails; the folder must survive and the
  // temporary must be removed.
  fs::create_directory(Path("target"));
  EXPECT_THROW(WriteFileAtomic(Path("target"), "x"), FileError);
  EXPECT_TRUE(fs::is_directory(Path("target")));
  EXPECT_EQ(List(), std::set<std::string>{"target"});
}

TEST_F(Files, PendingFileAppearsOnlyWhenCommittedAndMayWaitInAnotherFolder) {
  WriteFileAtomic(Path("kept"), "old");
  fs::create_directory(Path("staging"));
  {
    // The second argument is the folder where the data waits. Bytes written through Fd stay
    // invisible at the target until Commit, and dropping the object discards them from the staging
    // folder.
    PendingFile file(Path("kept"), Path("staging"));
    ASSERT_EQ(::write(file.Fd(), "new", 3), 3);
    EXPECT_EQ(ReadAll(Path("kept")), "old");
  }  // dropped without Commit
  EXPECT_EQ(ReadAll(Path("kept")), "old");
  EXPECT_TRUE(fs::is_empty(Path("staging")));

  PendingFile file(Path("kept"), Path("staging"));
  ASSERT_EQ(::write(file.Fd(), "new", 3), 3);
  // Commit moves the staged file over the target, which is why staging is empty again afterwards.
  file.Commit();
  EXPECT_EQ(ReadAll(Path("kept")), "new");
  EXPECT_EQ(List(), (std::set<std::string>{"kept", "staging"}));
  EXPECT_TRUE(fs::is_empty(Path("staging")));
}

TEST_F(Files, FileWriterWritesAStreamWholeAcrossItsSteps) {
  // Odd pieces over many small steps, so the write-back hints and the flusher run often.
  std::string data(3 << 20, '\0');
  // The stream is 3 << 20 = 3,145,728 bytes, written in 4093-byte pieces: 768 full pieces cover
  // 3,143,424 bytes, and the 769th piece takes the last 2,304.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 31 + i / 4093);
  PendingFile file(Path("stream.bin"));
  {
    FileWriter writer(file.Fd(), 64 * 1024);
    for (size_t at = 0; at < data.size(); at += 4093) {
      // Write returns 0 on success and an errno value otherwise.
      ASSERT_EQ(writer.Write(data.data() + at, std::min<size_t>(4093, data.size() - at)), 0);
    }
    EXPECT_EQ(writer.Written(), static_cast<int64_t>(data.size()));
    EXPECT_EQ(writer.Finish(), 0);
    // Once Finish has run, any further Write reports EBADF.
    EXPECT_EQ(writer.Write("x", 1), EBADF) << "nothing is written after Finish";
  }
  file.Commit();
  EXPECT_EQ(ReadAll(Path("stream.bin")), data);
}

TEST_F(Files, FileWriterKeepsItsFirstFailureAndNeedsNoFlushWhereThereIsNone) {
  struct Case {
    const char* path;
    int failure;
    int64_t written;
  };
  // /dev/null takes every byte and no flush; /dev/full takes nothing.
  const Case cases[] = {{"/dev/null", 0, 1 << 20}, {"/dev/full", ENOSPC, 0}};
  const std::string piece(64 * 1024, 'p');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const UniqueFd fd(::open(c.path, O_WRONLY | O_CLOEXEC));
    ASSERT_TRUE(fd.valid());
    FileWriter writer(fd.get(), 4096);
    // On /dev/full, every one of the 16 writes and then Finish report the same ENOSPC, so a
    // failure, once seen, keeps being returned.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(writer.Write(piece.data(), piece.size()), c.failure);
    EXPECT_EQ(writer.Written(), c.written);
    EXPECT_EQ(writer.Finish(), c.failure);
  }
}

TEST_F(Files, TemporaryFilesHaveOurNameAndTheSweepRemovesOnlyThose) {
  fs::create_directories(Path("res/sub/deeper"));
  {
    // Creating the PendingFile places a temporary beside the target in the same folder, so the
    // listing holds it and "deeper".
    PendingFile file(Path("res/sub/target.bin"));
    const std::set<std::string> names = List("res/sub");
    ASSERT_EQ(names.size(), 2u);
    const std::string temporary = *names.begin();  // "." sorts before "d"
    EXPECT_TRUE(IsTempFileName(temporary)) << temporary;
    EXPECT_EQ(temporary.rfind(kTempFilePrefix, 0), 0u) << temporary;
  }
  // Destroying the uncommitted file removes its temporary.
  EXPECT_EQ(List("res/sub"), std::set<std::string>{"deeper"});

  // By these cases, a name counts as temporary only when it begins with the exact prefix, even
  // with nothing after it; a missing dot or dash, a leading space or text before the prefix does
  // not count.
  for (const char* name : {".wdtmp-a1B2c3", ".wdtmp-", ".wdtmp-XXXXXX"})
    EXPECT_TRUE(IsTempFileName(name)) << name;
  for (const char* name : {".wdtmp", "wdtmp-a1B2c3", ".hidden", "x.wdtmp-a1", " .wdtmp-a", ""}) {
    EXPECT_FALSE(IsTempFileName(name)) << name;
  }

  // What a killed run leaves: ours at every depth; beside them files that are not ours, a
  // folder with our name (only its temporary files go) and links, which are not followed.
  fs::create_directories(Path("outside/linked"));
  // A folder whose name carries the prefix is itself kept; only the temporary files inside it go.
  fs::create_directories(Path("res/.wdtmp-folder"));
  for (const char* name :
       {"res/.wdtmp-aaaaaa", "res/sub/.wdtmp-bbbbbb", "res/sub/deeper/.wdtmp-cccccc",
        "res/.wdtmp-folder/.wdtmp-dddddd", "res/.hidden", "res/item", "res/sub/x.wdtmp-a",
        "res/.wdtmp-folder/kept", "outside/.wdtmp-target", "outside/linked/.wdtmp-eeeeee"}) {
    WriteFileAtomic(Path(name), "x");
  }
  // One link carries the prefix and points to a file outside res; the other is a directory link
  // leading to a temporary outside res.
  fs::create_symlink(Path("outside/.wdtmp-target"), Path("res/.wdtmp-link"));
  fs::create_directory_symlink(Path("outside/linked"), Path("res/sub/linked"));

  // The four files removed are res/.wdtmp-aaaaaa, res/sub/.wdtmp-bbbbbb,
  // res/sub/deeper/.wdtmp-cccccc and res/.wdtmp-folder/.wdtmp-dddddd; the symlink with our name is
  // not among them.
  EXPECT_EQ(SweepTempFiles(Path("res")), 4u);
  std::set<std::string> left;
  // recursive_directory_iterator does not follow directory links by default, so sub/linked is
  // listed but not its contents.
  for (const auto& entry : fs::recursive_directory_iterator(Path("res"))) {
    left.insert(entry.path().lexically_relative(Path("res")).string());
  }
  EXPECT_EQ(left, (std::set<std::string>{".hidden", "item", "sub", "sub/x.wdtmp-a", "sub/deeper",
                                         "sub/linked", ".wdtmp-folder", ".wdtmp-folder/kept",
                                         ".wdtmp-link"}));
  EXPECT_TRUE(fs::exists(Path("outside/.wdtmp-target")));
  EXPECT_TRUE(fs::exists(Path("outside/linked/.wdtmp-eeeeee")));
  // A missing root is not an error; the sweep just counts nothing.
  EXPECT_EQ(SweepTempFiles(Path("missing")), 0u);
}

// A part written in a folder no sweep covers is noted while it exists; the notes of a killed
// run lead the sweep to its parts, and to nothing that is not one of them.
TEST_F(Files, NotedPartsAreSweptThroughTheirNotes) {
  fs::create_directories(Path("chosen"));
  {
    // The fourth argument is a notes folder. While the part exists, exactly one note is there, and
    // it holds the part's absolute path. The note goes away both when the part is dropped and when
    // it is committed.
    PendingFile file(Path("chosen/kept.bin"), {}, 0644, Path("notes"));
    const std::set<std::string> notes = List("notes");
    ASSERT_EQ(notes.size(), 1u);
    const std::set<std::string> parts = List("chosen");
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(ReadAll(Path("notes/" + *notes.begin())), Path("chosen/" + *parts.begin()));
  }
  EXPECT_TRUE(List("notes").empty()) << "a part that went left its note";
  {
    PendingFile file(Path("chosen/kept.bin"), {}, 0644, Path("notes"));
    file.Commit();
  }
  EXPECT_TRUE(List("notes").empty()) << "a committed part left its note";
  EXPECT_EQ(List("chosen"), std::set<std::string>{"kept.bin"});

  // What killed runs leave: notes of parts, and notes that name what is no part of ours.
  fs::create_directories(Path("outside"));
  // Only part-aaaaaa names one of our regular temporaries that exists. The others name a file
  // without our prefix, a link, a missing file, or sit in a note without the part- prefix.
  const struct {
    const char* note;
    const char* names;
    bool removed;
  } cases[] = {
      {"part-aaaaaa", "chosen/.wdtmp-aaaaaa", true},  {"part-bbbbbb", "chosen/kept.bin", false},
      {"part-cccccc", "chosen/.wdtmp-link", false},   {"part-dddddd", "chosen/.wdtmp-gone", false},
      {"other-eeeee", "chosen/.wdtmp-eeeeee", false},
  };
  WriteFileAtomic(Path("chosen/.wdtmp-aaaaaa"), "x");
  WriteFileAtomic(Path("outside/.wdtmp-target"), "x");
  fs::create_symlink(Path("outside/.wdtmp-target"), Path("chosen/.wdtmp-link"));
  WriteFileAtomic(Path("chosen/.wdtmp-eeeeee"), "x");
  // Each note's content is the absolute path built by Path, except for part-ffffff below.
  for (const auto& c : cases) WriteFileAtomic(Path(std::string("notes/") + c.note), Path(c.names));
  // A relative path is never taken.
  WriteFileAtomic(Path("notes/part-ffffff"), "chosen/.wdtmp-aaaaaa");

  // The count is 1 because only chosen/.wdtmp-aaaaaa is deleted. The relative note names the same
  // file but is not used.
  EXPECT_EQ(SweepNotedTempFiles(Path("notes")), 1u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.note);
    // This target was never created, so there is nothing to check on disk.
    if (std::string(c.names) == "chosen/.wdtmp-gone") continue;
    // symlink_status checks the link itself rather than its target, so a removed link would show
    // as gone even with its target still present.
    EXPECT_EQ(fs::exists(fs::symlink_status(Path(c.names))), !c.removed);
  }
  EXPECT_TRUE(fs::exists(Path("outside/.wdtmp-target")));
  // Every note with the part- prefix is consumed, including those whose named file was kept; the
  // other-eeeee note is left alone.
  EXPECT_EQ(List("notes"), std::set<std::string>{"other-eeeee"});
  EXPECT_EQ(SweepNotedTempFiles(Path("missing")), 0u);
}

TEST_F(Files, WriteAppliesModeRegardlessOfUmask) {
  // A umask of 022 would normally turn a requested 0664 into 0644, so matching every mode exactly
  // shows that the write sets the mode directly. The guard restores the previous umask even if an
  // ASSERT ends the test early.
  struct UmaskGuard {
    mode_t old = ::umask(022);
    ~UmaskGuard() { ::umask(old); }
  } guard;
  for (const unsigned mode : {0600u, 0644u, 0664u, 0666u}) {
    SCOPED_TRACE(mode);
    WriteFileAtomic(Path("m"), "x", mode);
    struct stat st {};
    ASSERT_EQ(::stat(Path("m").c_str(), &st), 0);
    // Masking with 07777 drops the file-type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 07777, mode);
  }
}

TEST_F(Files, ReadFailuresThrow) {
  EXPECT_THROW(ReadFileBytes(Path("nope")), FileError);
  EXPECT_THROW(ReadFileBytes(dir_), FileError);  // a folder opens but cannot be read
}

TEST_F(Files, WholeFileReadsCountTheBytesThatArrive) {
  const std::vector<uint8_t> data(100'000, 'x');
  WriteFileAtomic(Path("data"), data);
  // The second argument caps the bytes read: reading a 100,000-byte file succeeds at a cap of
  // 100,000 and throws at 99,999.
  EXPECT_EQ(ReadFileBytes(Path("data"), 100'000), data) << "exactly the bound is read";
  EXPECT_THROW(ReadFileBytes(Path("data"), 99'999), FileError);
  // Reports a size of 0 and has no end: refused once the bound is passed.
  try {
    ReadFileBytes("/proc/self/pagemap");
    ADD_FAILURE() << "a file without an end was read whole";
  } catch (const FileError& e) {
    // With no cap given, the limit named in the error is 256 MiB, so the read is stopped by the
    // bytes that actually arrive rather than by the reported size of 0.
    EXPECT_NE(std::string(e.what()).find("larger than 256 MiB"), std::string::npos) << e.what();
  }
}

TEST_F(Files, EnsureDirectoryCreatesNestedFolders) {
  // Missing parents are created along the way, an existing folder is accepted, and an empty path
  // is a no-op.
  EnsureDirectory(Path("a/b/c"));
  EXPECT_TRUE(fs::is_directory(Path("a/b/c")));
  EXPECT_NO_THROW(EnsureDirectory(Path("a/b/c")));  // existing is fine
  EXPECT_NO_THROW(EnsureDirectory(""));

  WriteFileAtomic(Path("file"), "x");
  // A regular file anywhere in the path, or at the path itself, makes EnsureDirectory throw
  // FileError.
  EXPECT_THROW(EnsureDirectory(Path("file/sub")), FileError);
  EXPECT_THROW(EnsureDirectory(Path("file")), FileError);
}

TEST(PageNames, OneComponentAndSlashPath) {
  const struct {
    std::string_view name;
    bool one;
  } names[] = {{"a.txt", true},   {"..a", true},
               {"中文 名", true}, {"", false},
               {".", false},      {"..", false},
               {"a/b", false},    {"a\\b", false},
               {"/a", false},     {std::string_view("a\0b", 3), false}};
  // A single component must be non-empty, must not be "." or "..", and must hold no '/', '\\' or
  // NUL; a name such as "..a" still counts.
  for (const auto& n : names) EXPECT_EQ(IsOneComponent(n.name), n.one) << n.name;
  // SlashPath only turns backslashes into slashes; the drive prefix is kept as it is.
  EXPECT_EQ(SlashPath("C:\\a\\b/c"), "C:/a/b/c");
}

TEST(ParentDirectory, Table) {
  const struct {
    const char* path;
    const char* parent;
  } cases[] = {
      {"/home/u/.config/app/settings.ini", "/home/u/.config/app"},
      {"/a/b", "/a"},
      {"/a", "/"},
      {"/", "/"},
      {"a/b", "a"},
      {"a", ""},
      {"", ""},
      {"./x", "."},
      {"a/b/", "a/b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // The result is everything before the last '/': "a/b/" gives "a/b", a root path stays "/", and
    // a path with no slash gives "".
    EXPECT_EQ(ParentDirectory(c.path), c.parent);
  }
}

// ---- Memory stream ----

std::string AsText(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

TEST(MemoryStream, WriteReadAndPositions) {
  TMemoryStream s;
  // Write moves the position to the end of what it wrote, so nothing remains to read until
  // SetPosition rewinds.
  s.Write("hello", 5);
  EXPECT_EQ(s.Size(), 5u);
  EXPECT_EQ(s.Position(), 5u);
  EXPECT_EQ(s.Remaining(), 0u);

  s.SetPosition(0);
  char buf[16] = {};
  EXPECT_EQ(s.Read(buf, 3), 3u);
  EXPECT_EQ(std::string(buf, 3), "hel");
  EXPECT_EQ(s.Position(), 3u);
  EXPECT_EQ(s.Remaining(), 2u);
  EXPECT_EQ(s.Read(buf, sizeof buf), 2u);  // short read at the end
  EXPECT_EQ(std::string(buf, 2), "lo");
  EXPECT_EQ(s.Read(buf, sizeof buf), 0u);

  // Writing inside the data overwrites without growing.
  s.SetPosition(1);
  s.Write("EL", 2);
  EXPECT_EQ(AsText(s.Bytes()), "hELlo");
  EXPECT_EQ(s.Position(), 3u);
}

TEST(MemoryStream, ReadBufferPastEndThrowsAndConsumesNothing) {
  const uint8_t bytes[] = {1, 2, 3, 4};
  // ReadBuffer is all or nothing: from position 1 only 3 of the 4 bytes remain, so asking for 4
  // throws ReadError and leaves the position where it was.
  TMemoryStream s(bytes);
  s.SetPosition(1);
  uint8_t buf[4] = {9, 9, 9, 9};
  EXPECT_THROW(s.ReadBuffer(buf, 4), ReadError);
  EXPECT_EQ(s.Position(), 1u);
  s.ReadBuffer(buf, 3);
  EXPECT_EQ(std::vector<uint8_t>(buf, buf + 3), (std::vector<uint8_t>{2, 3, 4}));
  EXPECT_EQ(s.Position(), 4u);
  EXPECT_THROW(s.ReadBuffer(buf, 1), ReadError);
  EXPECT_EQ(s.Position(), 4u);
}

TEST(MemoryStream, PositionBeyondEnd) {
  TMemoryStream s;
  s.Write("ab", 2);
  // Seeking past the end is allowed. Read then returns 0 while ReadBuffer throws, and the size
  // stays 2 until the next Write.
  s.SetPosition(10);
  char buf[4];
  EXPECT_EQ(s.Read(buf, sizeof buf), 0u);
  EXPECT_EQ(s.Remaining(), 0u);
  EXPECT_THROW(s.ReadBuffer(buf, 1), ReadError);
  EXPECT_EQ(s.Size(), 2u);  // seeking alone does not grow

  s.SetPosition(5);
  // Writing at position 5 of a 2-byte stream first fills positions 2 to 4 with zeros, giving 7
  // bytes.
  s.Write("cd", 2);  // the gap is filled with zeros
  EXPECT_EQ(AsText(s.Bytes()), "ab\0\0\0cd"s);
  EXPECT_EQ(s.Position(), 7u);
}

TEST(MemoryStream, TakeBytesAndClearEmptyTheStream) {
  TMemoryStream s;
  s.Write("abc", 3);
  // TakeBytes hands over the content and resets both size and position to 0; Clear does the same
  // without returning anything.
  EXPECT_EQ(AsText(s.TakeBytes()), "abc");
  EXPECT_EQ(s.Size(), 0u);
  EXPECT_EQ(s.Position(), 0u);

  s.Write("xyz", 3);
  s.Clear();
  EXPECT_EQ(s.Size(), 0u);
  EXPECT_EQ(s.Position(), 0u);
  s.Write("q", 1);
  EXPECT_EQ(AsText(s.Bytes()), "q");
}

// ---- Class registry ----

class TTagged : public TObject {
 public:
  // ClassName returns the name the factory was given, and the tag tells apart factories that share
  // a name, so the tests can see which registration built an object. The child field lets a
  // factory nest one created object inside another.
  TTagged(std::string name, int tag) : name_(std::move(name)), tag_(tag) {}
  std::string ClassName() const override { return name_; }
  int Tag() const { return tag_; }
  std::unique_ptr<TObject> child;

 private:
  std::string name_;
  int tag_;
};

ClassRegistry::Factory Make(const std::string& name, int tag) {
  // The lambda captures name and tag by value, so the factory stays valid after Make returns.
  return [name, tag] { return std::make_unique<TTagged>(name, tag); };
}

// Gives -1 for a null pointer or for an object that is not a TTagged.
int TagOf(const std::unique_ptr<TObject>& object) {
  const auto* tagged = dynamic_cast<const TTagged*>(object.get());
  return tagged != nullptr ? tagged->Tag() : -1;
}

TEST(ClassRegistry, CreatesByNameIgnoringAsciiCase) {
  ClassRegistry registry;
  registry.Register("TEntClas", Make("TEntClas", 1));
  registry.Register("TEntProp", Make("TEntProp", 2));
  // Lookup ignores ASCII case, but ClassName still reports the spelling that was registered.
  for (const char* name : {"TEntClas", "tentclas", "TENTCLAS"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(registry.IsRegistered(name));
    const auto object = registry.Create(name);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->ClassName(), "TEntClas");
  }
  EXPECT_EQ(TagOf(registry.Create("tentprop")), 2);
  // Two calls return two distinct unique_ptrs, so their addresses differ.
  EXPECT_NE(registry.Create("TEntClas"), registry.Create("TEntClas"));  // a new instance each time
}

TEST(ClassRegistry, UnknownNamesGiveNull) {
  ClassRegistry registry;
  EXPECT_EQ(registry.Create("TEntClas"), nullptr);
  registry.Register("TEntClas", Make("TEntClas", 1));
  // Prefixes, extensions and leading spaces are not tolerated; only an exact match, up to ASCII
  // case, is found.
  for (const char* name : {"", "TEnt", "TEntClasX", " TEntClas"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(registry.IsRegistered(name));
    EXPECT_EQ(registry.Create(name), nullptr);
  }
}

TEST(ClassRegistry, FirstRegistrationWins) {
  ClassRegistry registry;
  registry.Register("TEntClas", Make("TEntClas", 1));
  // Later registrations of the same name, in any case, are ignored, so the object from the first
  // factory keeps tag 1.
  registry.Register("TEntClas", Make("TEntClas", 2));
  registry.Register("TENTCLAS", Make("TENTCLAS", 3));
  EXPECT_EQ(TagOf(registry.Create("TEntClas")), 1);
}

TEST(ClassRegistry, NonAsciiLettersAreNotFolded) {
  ClassRegistry registry;
  registry.Register("T\xC3\x84x", Make("T\xC3\x84x", 1));  // TÄx
  // The ASCII letters fold, while the multi-byte sequence must match byte for byte.
  EXPECT_TRUE(registry.IsRegistered("t\xC3\x84X"));
  EXPECT_FALSE(registry.IsRegistered("T\xC3\xA4x"));  // Tä x
}

TEST(ClassRegistry, FactoryMayCreateThroughTheRegistry) {
  ClassRegistry registry;
  registry.Register("TPart", Make("TPart", 2));
  // This factory calls Create on the same registry while Create is running it, so the registry
  // must allow nested calls; the part inside has tag 2.
  registry.Register("TWhole", [&registry] {
    auto whole = std::make_unique<TTagged>("TWhole", 1);
    whole->child = registry.Create("TPart");
    return whole;
  });
  const auto object = registry.Create("TWhole");
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(TagOf(static_cast<const TTagged&>(*object).child), 2);
}

TEST(ClassRegistry, ConcurrentRegisterAndCreate) {
  ClassRegistry registry;
  constexpr int kThreads = 4, kNames = 50;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&registry, t] {
      for (int i = 0; i < kNames; ++i) {
        const std::string name = "T" + std::to_string(t) + "_" + std::to_string(i);
        // Each of the 4 threads registers 50 names while also creating T0_0, which may not be
        // registered yet; in that case Create returns null, and the result is ignored here.
        registry.Register(name, Make(name, t * kNames + i));
        registry.Create("T0_0");
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kNames; ++i) {
      // The lowercase 't' also tests case folding; for example, t = 2 and i = 7 must give tag 2 ×
      // 50 + 7 = 107.
      EXPECT_EQ(TagOf(registry.Create("t" + std::to_string(t) + "_" + std::to_string(i))),
                t * kNames + i);
    }
  }
}

// ---- XML ----

TEST(Xml, IsXmlName) {
  const struct {
    // A name must start with a letter, an underscore or an accepted non-ASCII character; digits,
    // '-', '.' and ':' are allowed after that. The s literal keeps the embedded NUL, which must be
    // rejected.
    std::string name;
    bool valid;
  } cases[] = {
      {"a", true},
      {"_x", true},
      {"EntClas", true},
      {"a-b.c", true},
      {"a1", true},
      {"ns:a", true},
      {"\xE4\xB8\xAD\xE6\x96\x87", true},    // 中文
      {"\xE6\xB6\x88\xE6\x81\xAF-1", true},  // 消息-1
      {"", false},
      {"1a", false},
      {"-a", false},
      {".a", false},
      {"a b", false},
      {"a<b", false},
      {"a>b", false},
      {"a&b", false},
      {"a/b", false},
      {"a=b", false},
      {"a\"b", false},
      {"a\0b"s, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.name));
    EXPECT_EQ(IsXmlName(c.name), c.valid);
  }
}

// Non-ASCII characters count only where XML 1.0 allows them in names.
TEST(Xml, IsXmlNameRejectsNonNameCharactersOutsideAscii) {
  // Each case is split into adjacent literals so that the hex escape does not absorb the letter
  // that follows it.
  const std::string cases[] = {
      "a\xE3\x80\x80"
      "b",  // U+3000 ideographic space
      "a\xC2\xA0"
      "b",  // U+00A0 no-break space
      "a\xC3\x97"
      "b",      // U+00D7 multiplication sign
      "a\xFF",  // not UTF-8 at all
  };
  for (const auto& name : cases) {
    SCOPED_TRACE(testing::PrintToString(name));
    EXPECT_FALSE(IsXmlName(name));
  }
}

TEST(Xml, InvalidNamesThrowWriteError) {
  // The XmlNode constructor, AddChild and SetDocumentElement all reject invalid names with
  // WriteError, and a failed AddChild leaves no child behind.
  EXPECT_THROW(XmlNode("1a"), WriteError);
  EXPECT_THROW(XmlNode(""), WriteError);

  XmlNode node("root");
  EXPECT_THROW(node.AddChild("a b"), WriteError);
  EXPECT_TRUE(node.Children().empty());

  XmlDocument doc("1.0", "UTF-8");
  EXPECT_THROW(doc.SetDocumentElement("a<b"), WriteError);
}

TEST(Xml, AppendXmlEscaped) {
  const struct {
    std::string text;
    std::string kept;     // XmlQuotes::kKeep
    std::string escaped;  // XmlQuotes::kEscape
  } cases[] = {
      {"\"&'<>", "\"&amp;'&lt;&gt;", "&quot;&amp;&apos;&lt;&gt;"},
      {"&amp;", "&amp;amp;", "&amp;amp;"},
      {"plain \xE4\xB8\xAD \t\r\n", "plain \xE4\xB8\xAD \t\r\n", "plain \xE4\xB8\xAD \t\r\n"},
      {"", "", ""},
  };
  // Both modes append to the existing "x" and escape &, < and >; only kEscape also turns the
  // double quote and apostrophe into entities. An entity already in the text is escaped again,
  // while tabs, CR, LF and multi-byte text pass through unchanged.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    std::string kept = "x";
    AppendXmlEscaped(kept, c.text, XmlQuotes::kKeep);
    EXPECT_EQ(kept, "x" + c.kept);
    std::string escaped = "x";
    AppendXmlEscaped(escaped, c.text, XmlQuotes::kEscape);
    EXPECT_EQ(escaped, "x" + c.escaped);
  }
}

TEST(Xml, WriteTo) {
  XmlNode empty("a");
  std::string out = "prefix:";
  empty.WriteTo(out);
  // A node with no text and no children is written as a self-closing tag.
  EXPECT_EQ(out, "prefix:<a/>");  // appends

  XmlNode text("t");
  text.SetText("x & y <z> \"q\" &amp;");
  out.clear();
  text.WriteTo(out);
  // Element text is written with quotes kept, so only &, < and > change.
  EXPECT_EQ(out, "<t>x &amp; y &lt;z&gt; \"q\" &amp;amp;</t>");

  XmlNode root("root");
  root.AddChild("b").SetText("1");
  root.AddChild("c");
  XmlNode& d = root.AddChild("d");
  d.AddChild("e").SetText("<");
  out.clear();
  root.WriteTo(out);
  // Children are written in the order they were added, with no whitespace between them.
  EXPECT_EQ(out, "<root><b>1</b><c/><d><e>&lt;</e></d></root>");
}

TEST_F(XmlFile, DocumentSaves) {
  XmlDocument doc("1.0", "UTF-8");
  XmlNode& root = doc.SetDocumentElement("root");
  EXPECT_EQ(doc.DocumentElement(), &root);
  root.AddChild("item").SetText("\xE4\xB8\xAD\xE6\x96\x87 & more");
  root.AddChild("none");

  const std::string xml = doc.SaveToXml();
  // SaveToXml puts the declaration with the given version and encoding first, and ends both the
  // declaration and the root with CRLF.
  EXPECT_EQ(xml,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
            "<root><item>\xE4\xB8\xAD\xE6\x96\x87 &amp; more</item><none/></root>\r\n");

  doc.SaveToFile(Path("doc.xml"));
  EXPECT_EQ(ReadAll(Path("doc.xml")), xml);
  // SaveToFile writes the same bytes that SaveToXml returned; a missing parent folder throws
  // FileError and leaves nothing else in the test folder.
  EXPECT_THROW(doc.SaveToFile(Path("missing/doc.xml")), FileError);
  EXPECT_EQ(List(), std::set<std::string>{"doc.xml"});
}

}  // namespace
