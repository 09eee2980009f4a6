// SPDX-License-Identifier: MIT
// The user's own files as both of their savers treat them, through the one atomic replacement: the records
// file and the practice history. Each case runs for both: a link followed and kept, the permission bits
// kept, a hard link replaced, a read-only file left alone and said once, and, as a second user (the test
// drops from the superuser to "nobody"), another user's file never written, neither through a temporary
// file's name planted as a link nor through the file's own link.
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "history/history_file.h"
#include "platform/headless/headless.h"
#include "records/record_store.h"
#include "support/files.h"
#include "support/records_bytes.h"
#include "support/scratch_folder.h"

namespace tovelmi {
namespace {

namespace fs = std::filesystem;
using namespace test_support;

constexpr uid_t kGameUser = 65534;   // "nobody": the user who plays
constexpr uid_t kOtherUser = 65533;  // the user whose files are not the game's
const std::string kPrivate = "other user's secret";  // 19 bytes

PracticeRun OneRun() {
    PracticeRun run;
    run.start = FormatRunStart(2024, 6, 11, 9, 30, 0, 250);
    run.finished = false;
    run.problems.push_back(SolvedProblem{0, 3, 4, 1500, "12"});
    return run;
}

struct Saver {
    const char* name;
    const char* file;
    // Saves something new to the file at path; true when the saver says it saved.
    std::function<bool(const std::string& path)> save;
    // What the file holds after that save, given what it held before.
    std::function<std::string(const std::string& before)> saved;
    // Says the file's failure on the debugger channel once in a process; "" : the saver says nothing itself.
    std::function<void(const std::string& path)> saveAndSay;
};

const Saver kSavers[] = {
    {"Records", "Save.dat", [](const std::string& path) { return WriteRecords(path.c_str(), 4321, 88.25) == 1; },
     [](const std::string&) { return RecordFileBytes(4321, 88.25); },
     [](const std::string& path) { WriteRecords(path.c_str(), 4321, 88.25); }},
    {"History", "History.csv",
     [](const std::string& path) {
         std::string why;
         return AppendRun(path, OneRun(), why) == 1;
     },
     [](const std::string& before) { return before + FormatRun(OneRun()); },
     [](const std::string& path) {
         headless::SetRecordsDirectory(fs::path(path).parent_path().string());
         RecordRun(OneRun());
     }},
};

// What each file holds before a save: a valid text of its kind, of which the save keeps what it must.
std::string Before(const Saver& saver) {
    return std::string(saver.file) == "Save.dat" ? RecordFileBytes(754321, 97.887324)
                                                  : std::string(kHistoryHeader) + FormatRun(OneRun());
}

unsigned Mode(const fs::path& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0xFFFFu;
}

void PrintTo(const Saver& saver, std::ostream* out) { *out << saver.name; }

class UserFileTest : public ::testing::TestWithParam<Saver> {
protected:
    void SetUp() override {
        headless::Reset();
        ASSERT_TRUE(folder_.Create("user-files"));
        fs::permissions(folder_.Path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    }
    void TearDown() override {
        headless::Reset();
        folder_.Remove();
    }
    fs::path Folder(const std::string& name, uid_t owner = 0) {
        const fs::path folder = folder_.Path() / name;
        fs::create_directories(folder);
        if (geteuid() == 0 && owner != 0) {
            EXPECT_EQ(chown(folder.c_str(), owner, owner), 0);
        }
        return folder;
    }
    ScratchFolder folder_;
};

TEST_P(UserFileTest, ALinkIsFollowedAndKeptAndTheModeStays) {
    const Saver& saver = GetParam();
    const fs::path synced = Folder("synced");
    const fs::path records = Folder("records");
    const std::string before = Before(saver);
    ASSERT_TRUE(WriteWholeFile(synced / saver.file, before));
    ASSERT_EQ(chmod((synced / saver.file).c_str(), 0640), 0);
    fs::create_symlink(fs::path("..") / "synced" / saver.file, records / saver.file);

    EXPECT_TRUE(saver.save((records / saver.file).string()));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(records / saver.file)));
    EXPECT_EQ(ReadWholeFile(synced / saver.file), saver.saved(before));
    EXPECT_EQ(Mode(synced / saver.file), 0640u);
    EXPECT_EQ(TemporaryFilesIn(records), std::vector<std::string>{});
    EXPECT_EQ(TemporaryFilesIn(synced), std::vector<std::string>{});
}

// Like every saver that replaces a file atomically, the save gives the name a new file: a second name of
// the old one (a hard link) keeps the old content.
TEST_P(UserFileTest, AHardLinkIsReplacedAndTheOtherNameKeepsTheOldText) {
    const Saver& saver = GetParam();
    const fs::path records = Folder("records");
    const std::string before = Before(saver);
    ASSERT_TRUE(WriteWholeFile(records / saver.file, before));
    fs::create_hard_link(records / saver.file, records / "second-name");

    EXPECT_TRUE(saver.save((records / saver.file).string()));
    EXPECT_EQ(ReadWholeFile(records / saver.file), saver.saved(before));
    EXPECT_EQ(ReadWholeFile(records / "second-name"), before);
}

TEST_P(UserFileTest, AReadOnlyFileIsLeftAsItIsAndSaidOnce) {
    const Saver& saver = GetParam();
    const fs::path records = Folder("records");
    const std::string before = Before(saver);
    ASSERT_TRUE(WriteWholeFile(records / saver.file, before));
    ASSERT_EQ(chmod((records / saver.file).c_str(), 0444), 0);

    EXPECT_FALSE(saver.save((records / saver.file).string()));
    for (int save = 0; save < 3; ++save) saver.saveAndSay((records / saver.file).string());
    EXPECT_EQ(ReadWholeFile(records / saver.file), before);
    EXPECT_EQ(Mode(records / saver.file), 0444u);
    EXPECT_EQ(TemporaryFilesIn(records), std::vector<std::string>{});
    int said = 0;
    for (const std::string& line : headless::DebugLog()) {
        if (line.find("read-only") != std::string::npos) {
            ++said;
            EXPECT_NE(line.find((records / saver.file).string()), std::string::npos) << line;
        }
    }
    EXPECT_EQ(said, 1);
}

// Runs `work` as the game's user (from the superuser: "nobody") and answers its exit code.
std::optional<int> AsGameUser(const std::function<int()>& work) {
    const pid_t child = fork();
    if (child < 0) return std::nullopt;
    if (child == 0) {
        if (setgroups(0, nullptr) != 0 || setresgid(kGameUser, kGameUser, kGameUser) != 0 ||
            setresuid(kGameUser, kGameUser, kGameUser) != 0) {
            _exit(100);
        }
        _exit(work());
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return std::nullopt;
    return WEXITSTATUS(status);
}

struct OtherUsersFile {
    const fs::path folder;  // the other user's folder, open to all
    const fs::path file;    // their private file in it: 19 bytes, mode 0600
};

class OtherUserTest : public UserFileTest {
protected:
    void SetUp() override {
        UserFileTest::SetUp();
        if (geteuid() != 0) GTEST_SKIP() << "making another user's file needs the superuser";
    }
    OtherUsersFile MakeOtherUsersFile() {
        const fs::path folder = Folder("other", kOtherUser);
        const fs::path file = folder / "private.txt";
        EXPECT_TRUE(WriteWholeFile(file, kPrivate));
        EXPECT_EQ(chown(file.c_str(), kOtherUser, kOtherUser), 0);
        EXPECT_EQ(chmod(file.c_str(), 0600), 0);
        return {folder, file};
    }
    void ExpectUntouched(const OtherUsersFile& other) {
        EXPECT_EQ(ReadWholeFile(other.file), kPrivate);
        EXPECT_EQ(Mode(other.file), 0600u);
        struct stat status {};
        ASSERT_EQ(stat(other.file.c_str(), &status), 0);
        EXPECT_EQ(status.st_uid, kOtherUser);
        EXPECT_EQ(std::vector<std::string>{"private.txt"}.size(),
                  static_cast<std::size_t>(std::distance(fs::directory_iterator(other.folder), fs::directory_iterator())));
    }
};

// The temporary file's old fixed names, planted by another user as links to the player's own private file
// (one the player may write: the old save truncated it and wrote through): the save makes a file of its own
// and goes through; the private file keeps its bytes and its mode.
TEST_P(OtherUserTest, APlantedTemporaryLinkIsNeverWrittenThrough) {
    const Saver& saver = GetParam();
    const fs::path home = Folder("home", kGameUser);
    const fs::path diary = home / "private.txt";
    ASSERT_TRUE(WriteWholeFile(diary, kPrivate));
    ASSERT_EQ(chown(diary.c_str(), kGameUser, kGameUser), 0);
    ASSERT_EQ(chmod(diary.c_str(), 0600), 0);
    const fs::path records = Folder("records", kGameUser);
    ASSERT_EQ(chmod(records.c_str(), 0777), 0);  // a folder others may write in too
    const std::string before = Before(saver);
    ASSERT_TRUE(WriteWholeFile(records / saver.file, before));
    ASSERT_EQ(chown((records / saver.file).c_str(), kGameUser, kGameUser), 0);
    const fs::path planted = records / (std::string(saver.file) + ".tmp");
    fs::create_symlink(diary, planted);
    ASSERT_EQ(lchown(planted.c_str(), kOtherUser, kOtherUser), 0);

    const std::string path = (records / saver.file).string();
    EXPECT_EQ(AsGameUser([&] { return saver.save(path) ? 0 : 1; }), 0);
    EXPECT_EQ(ReadWholeFile(records / saver.file), saver.saved(before));
    EXPECT_EQ(ReadWholeFile(diary), kPrivate);
    EXPECT_EQ(Mode(diary), 0600u);
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(planted)));
}

// The file itself a link into another user's folder, to their file (as a shared folder might make it): it is
// not written, the save says whose it is, and the link stays.
TEST_P(OtherUserTest, AFileThatLeadsToAnotherUsersFileIsNotWritten) {
    const Saver& saver = GetParam();
    const OtherUsersFile other = MakeOtherUsersFile();
    ASSERT_EQ(chmod(other.file.c_str(), 0666), 0);  // even when they let anyone write it
    const fs::path records = Folder("records", kGameUser);
    fs::create_symlink(other.file, records / saver.file);

    const std::string path = (records / saver.file).string();
    const auto result = AsGameUser([&] {
        if (saver.save(path)) return 1;
        std::string why;
        if (std::string(saver.file) == "Save.dat") {
            WriteRecords(path.c_str(), 4321, 88.25, &why);
        } else {
            AppendRun(path, OneRun(), why);
        }
        return why.find("another user") != std::string::npos ? 0 : 2;
    });
    EXPECT_EQ(result, 0) << "1: it was written; 2: the reason does not say whose file it is";
    EXPECT_EQ(ReadWholeFile(other.file), kPrivate);
    EXPECT_EQ(Mode(other.file), 0666u);
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(records / saver.file)));
    EXPECT_EQ(TemporaryFilesIn(records), std::vector<std::string>{});
    EXPECT_EQ(TemporaryFilesIn(other.folder), std::vector<std::string>{});
}

// The user's own "Save.dat" that the user may write but not read (mode 0200): it may hold a record, so a
// launch that shows none does not put "no record" over it; only a new record replaces it.
TEST(UnreadableRecords, AreReplacedOnlyByANewRecord) {
    if (geteuid() != 0) GTEST_SKIP() << "playing as a second user needs the superuser";
    ScratchFolder folder("unreadable");
    ASSERT_TRUE(folder.Made());
    fs::permissions(folder.Path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    const fs::path records = folder / "records";
    fs::create_directories(records);
    ASSERT_EQ(chown(records.c_str(), kGameUser, kGameUser), 0);
    const std::string stored = RecordFileBytes(5330, 97.5);
    ASSERT_TRUE(WriteWholeFile(records / "Save.dat", stored));
    ASSERT_EQ(chown((records / "Save.dat").c_str(), kGameUser, kGameUser), 0);
    ASSERT_EQ(chmod((records / "Save.dat").c_str(), 0200), 0);
    const std::string path = (records / "Save.dat").string();

    const auto shutdown = AsGameUser([&] {
        std::uint32_t time = 0xFFFFFFFFu;
        double accuracy = 0.0;
        ReadRecords(path.c_str(), time, accuracy);
        if (time != 0xFFFFFFFFu) return 1;  // it could be read after all
        std::string problem;
        return WriteRecords(path.c_str(), time, accuracy, &problem) == 0 && !problem.empty() ? 0 : 2;
    });
    EXPECT_EQ(shutdown, 0) << "1: the file was read; 2: a save of no record went through";
    EXPECT_EQ(ReadWholeFile(records / "Save.dat"), stored);
    EXPECT_EQ(Mode(records / "Save.dat"), 0200u);

    EXPECT_EQ(AsGameUser([&] { return WriteRecords(path.c_str(), 4321, 88.25) == 1 ? 0 : 1; }), 0);
    EXPECT_EQ(ReadWholeFile(records / "Save.dat"), RecordFileBytes(4321, 88.25));
    EXPECT_EQ(Mode(records / "Save.dat"), 0200u);
}

// What stops the history is said on the debugger channel with the system's own words for it, once however
// many runs end: a pipe or a folder where the file should be, a disk that takes no more.
struct HistoryStop {
    const char* name;
    std::function<bool(const fs::path& file)> make;  // false: cannot be made here
    const char* said;                                  // a part of the one line said
};

const HistoryStop kHistoryStops[] = {
    {"NamedPipe", [](const fs::path& file) { return mkfifo(file.c_str(), 0600) == 0; }, "Access is denied"},
    {"Folder", [](const fs::path& file) { return fs::create_directory(file); }, "it is a folder"},
    {"DiskTakesNoMore",
     [](const fs::path&) {
         rlimit limit{};
         if (getrlimit(RLIMIT_FSIZE, &limit) != 0) return false;
         signal(SIGXFSZ, SIG_IGN);
         limit.rlim_cur = 8;
         return setrlimit(RLIMIT_FSIZE, &limit) == 0;
     },
     "File too large"},
};

void PrintTo(const HistoryStop& stop, std::ostream* out) { *out << stop.name; }

class HistoryStopTest : public ::testing::TestWithParam<HistoryStop> {};

TEST_P(HistoryStopTest, IsSaidOnceWithTheSystemsWords) {
    ScratchFolder folder("history-stop");
    ASSERT_TRUE(folder.Made());
    // In a child, so that a limit set for the case ends with it.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        headless::Reset();
        headless::SetRecordsDirectory(folder.string());
        if (!GetParam().make(folder / "History.csv")) _exit(77);
        for (int run = 0; run < 3; ++run) RecordRun(OneRun());
        int lines = 0;
        bool named = false;
        for (const std::string& line : headless::DebugLog()) {
            if (line.rfind("History not written: ", 0) != 0) continue;
            ++lines;
            named = line.find((folder / "History.csv").string()) != std::string::npos &&
                    line.find(GetParam().said) != std::string::npos;
        }
        _exit(lines == 1 && named ? 0 : lines == 1 ? 2 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "cannot make this here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: not said exactly once; 2: the line lacks the file or \"" << GetParam().said
                                      << "\"";
}

INSTANTIATE_TEST_SUITE_P(History, HistoryStopTest, ::testing::ValuesIn(kHistoryStops),
                         [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(BothFiles, UserFileTest, ::testing::ValuesIn(kSavers),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(BothFiles, OtherUserTest, ::testing::ValuesIn(kSavers),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tovelmi
