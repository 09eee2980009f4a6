// SPDX-License-Identifier: MIT
// Where the records file lives and how its save treats the file the user has: the records folder chosen
// from the executable's folder (as an ordinary user: the superuser may write anywhere), a read-only file left
// alone, a symbolic link kept, the permission bits kept, and a failed save said on the debugger channel.
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <system_error>

#include "game/game_window.h"
#include "platform/core/core.h"
#include "platform/headless/headless.h"
#include "records/record_store.h"
#include "support/fresh_process.h"
#include "support/scratch_folder.h"

namespace tovelmi {
namespace {

namespace fs = std::filesystem;
using test_support::ReadWholeFile;

constexpr uid_t kUnprivileged = 65534;  // "nobody"

std::string RecordBytes(std::uint32_t time, double accuracy) {
    char text[128];
    std::snprintf(text, sizeof text, "<DATA>%d</DATA>\r\n<DATAB>%f</DATAB>\r\n", static_cast<int>(time), accuracy);
    return text;
}

const std::string kOldRecord = RecordBytes(754321, 97.887324);

void WriteBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

unsigned Mode(const fs::path& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0xFFFFu;
}

bool Logged(const std::string& part) {
    for (const std::string& line : headless::DebugLog()) {
        if (line.find(part) != std::string::npos) return true;
    }
    return false;
}

class RecordsPlace : public ::testing::Test {
protected:
    void SetUp() override {
        headless::Reset();
        ASSERT_TRUE(scratch_.Create("place"));
        root_ = scratch_.Path();
        fs::permissions(root_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::permissions(root_ / "bin", fs::perms::owner_all, ignored);
        scratch_.Remove();
        headless::Reset();
    }
    // A folder the unprivileged user owns (or, run as that user already, simply a folder).
    fs::path OwnFolder(const std::string& name) {
        const fs::path folder = root_ / name;
        fs::create_directories(folder);
        if (geteuid() == 0) {
            EXPECT_EQ(chown(folder.c_str(), kUnprivileged, kUnprivileged), 0);
        }
        return folder;
    }
    test_support::ScratchFolder scratch_;
    fs::path root_;
};

// Runs `choose` as an ordinary user (dropping to "nobody" when the test runs as the superuser) with the
// environment given, and answers what it wrote to the pipe.
std::optional<std::string> AsOrdinaryUser(const std::function<std::string()>& choose) {
    int channel[2];
    if (pipe(channel) != 0) return std::nullopt;
    const pid_t child = fork();
    if (child < 0) return std::nullopt;
    if (child == 0) {
        close(channel[0]);
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setresgid(kUnprivileged, kUnprivileged, kUnprivileged) != 0 ||
                               setresuid(kUnprivileged, kUnprivileged, kUnprivileged) != 0)) {
            _exit(2);
        }
        const std::string answer = choose();
        (void)!write(channel[1], answer.data(), answer.size());
        _exit(0);
    }
    close(channel[1]);
    std::string answer;
    char buffer[512];
    for (ssize_t got; (got = read(channel[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, static_cast<std::size_t>(got));
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return answer;
}

struct PlaceCase {
    const char* name;
    bool folderWritable;
    const char* dataHome;  // XDG_DATA_HOME: null unset, "" relative (ignored), else under the test's root
    const char* expected;  // relative to the test's root
};

void PrintTo(const PlaceCase& c, std::ostream* out) { *out << c.name; }

const PlaceCase kPlaceCases[] = {
    {"WritableFolderBesideTheExecutable", true, "data", "bin/"},
    {"ReadOnlyFolderGoesToTheDataHome", false, "data", "data/tovelmi/"},
    {"ReadOnlyFolderWithoutDataHomeGoesToTheHome", false, nullptr, "home/.local/share/tovelmi/"},
    {"RelativeDataHomeIsIgnored", false, "", "home/.local/share/tovelmi/"},
};

class RecordsFolderChoice : public RecordsPlace, public ::testing::WithParamInterface<PlaceCase> {};

TEST_P(RecordsFolderChoice, IsTheExecutablesFolderOnlyWhereTheUserMayWrite) {
    const PlaceCase& c = GetParam();
    const fs::path bin = OwnFolder("bin");
    const fs::path home = OwnFolder("home");
    const fs::path data = OwnFolder("data");
    if (!c.folderWritable) fs::permissions(bin, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_exec |
                                                    fs::perms::others_read | fs::perms::others_exec);
    const std::string root = root_.string();
    const auto chosen = AsOrdinaryUser([&] {
        setenv("HOME", (root + "/home").c_str(), 1);
        if (c.dataHome == nullptr) {
            unsetenv("XDG_DATA_HOME");
        } else if (c.dataHome[0] == '\0') {
            setenv("XDG_DATA_HOME", "relative/data", 1);
        } else {
            setenv("XDG_DATA_HOME", (root + "/" + c.dataHome).c_str(), 1);
        }
        return core::ChooseRecordsDirectory(root + "/bin");
    });
    ASSERT_TRUE(chosen) << "the choice could not be made as an ordinary user";
    EXPECT_EQ(*chosen, root + "/" + c.expected);
    if (!c.folderWritable) {
        EXPECT_EQ(Mode(*chosen), 0700u) << "the user's own records folder is private";
        EXPECT_FALSE(fs::exists(root_ / "relative"));
    }
}

INSTANTIATE_TEST_SUITE_P(Records, RecordsFolderChoice, ::testing::ValuesIn(kPlaceCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The records file is the records folder's "Save.dat", loaded and saved there; the load names it.
TEST_F(RecordsPlace, GameWindowLoadsAndSavesInTheRecordsFolder) {
    const fs::path folder = OwnFolder("records");
    headless::SetRecordsDirectory(folder.string());
    EXPECT_EQ(RecordsFilePath(kRecordsFileName), (folder / "Save.dat").string());
    WriteBytes(folder / "Save.dat", kOldRecord);
    {
        GameWindow game;
        EXPECT_EQ(game.bestTime, 754321u);
        game.bestTime = 4321;
        game.bestAccuracy = 88.25;
    }
    EXPECT_EQ(ReadWholeFile(folder / "Save.dat"), RecordBytes(4321, 88.25));
    EXPECT_TRUE(Logged("Records file: " + (folder / "Save.dat").string()));
}

// The records folder moved to the user's data folder (the program's own folder is no longer the user's to
// write): a record left beside the program is read, and the next save puts it in the records folder; the old
// file stays where it was.
TEST_F(RecordsPlace, ARecordLeftBesideTheProgramIsReadAndMovedAtTheNextSave) {
    const fs::path program = OwnFolder("bin");
    const fs::path data = OwnFolder("data");
    headless::SetModuleFileName((program / "tovelmi").string());
    headless::SetRecordsDirectory(data.string());
    WriteBytes(program / "Save.dat", kOldRecord);
    {
        GameWindow game;
        EXPECT_EQ(game.bestTime, 754321u);
        EXPECT_EQ(game.bestAccuracy, 97.887324);
    }
    EXPECT_EQ(ReadWholeFile(data / "Save.dat"), kOldRecord);
    EXPECT_EQ(ReadWholeFile(program / "Save.dat"), kOldRecord);
    // From now on the records folder's file is the one read, whatever is left beside the program.
    WriteBytes(program / "Save.dat", RecordBytes(1111, 50.0));
    GameWindow next;
    EXPECT_EQ(next.bestTime, 754321u);
}

// A new record reaches the file when the rule sets it, before any ending.
TEST_F(RecordsPlace, ANewRecordIsSavedTheMomentItIsSet) {
    const fs::path folder = OwnFolder("records");
    headless::SetRecordsDirectory(folder.string());
    GameWindow game;
    game.drill.runTime = 60'000;
    game.drill.accuracy = 95.5;
    game.ApplyRecordRule();
    EXPECT_EQ(ReadWholeFile(folder / "Save.dat"), RecordBytes(60'000, 95.5));
    // A slower run changes nothing, so nothing is written.
    fs::remove(folder / "Save.dat");
    game.drill.runTime = 70'000;
    game.ApplyRecordRule();
    EXPECT_FALSE(fs::exists(folder / "Save.dat"));
}

// A new record that cannot be saved is told to the player in the window's caption while the results show;
// leaving them gives the caption back, and the shutdown tries the save again.
TEST_F(RecordsPlace, ARecordThatCannotBeSavedIsToldInTheCaption) {
    const fs::path folder = OwnFolder("records");
    headless::SetRecordsDirectory(folder.string());
    WriteBytes(folder / "Save.dat", kOldRecord);
    fs::permissions(folder / "Save.dat", fs::perms::owner_read);
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.lpszClassName = "CaptionProbe";
    ASSERT_NE(RegisterClassA(&windowClass), 0);
    {
        GameWindow game;
        game.hwnd = CreateWindowExA(0, "CaptionProbe", "Tovelmi", WS_CAPTION, 0, 0, 256, 64, nullptr, nullptr,
                                    GetModuleHandleA(nullptr), nullptr);
        ASSERT_NE(game.hwnd, nullptr);
        struct Run {
            std::uint32_t time;
            const char* caption;
        };
        const Run runs[] = {
            {70'000u, "Tovelmi"},  // no record: nothing to save, nothing to tell
            {60'000u, "Tovelmi - record not saved: the file is read-only"},
            {50'000u, "Tovelmi - record not saved: the file is read-only"},  // said once, not twice
        };
        for (const Run& run : runs) {
            game.drill.runTime = run.time;
            game.drill.accuracy = 95.5;
            if (run.time == 70'000u) game.bestTime = 65'000u;
            game.ApplyRecordRule();
            EXPECT_EQ(headless::QueryWindow(game.hwnd)->title, run.caption) << run.time;
            game.ClearSaveProblem();
            EXPECT_EQ(headless::QueryWindow(game.hwnd)->title, "Tovelmi") << run.time;
        }
        DestroyWindow(game.hwnd);
        game.hwnd = nullptr;
        EXPECT_EQ(ReadWholeFile(folder / "Save.dat"), kOldRecord);
        // The place becomes writable: the shutdown's save goes through.
        fs::permissions(folder / "Save.dat", fs::perms::owner_read | fs::perms::owner_write);
    }
    EXPECT_EQ(ReadWholeFile(folder / "Save.dat"), RecordBytes(50'000u, 95.5));
}

// ---------------------------------------------------------------------------------------------------------
// The file the user has

TEST_F(RecordsPlace, ReadOnlyFileIsLeftAsItIsAndTheChannelSaysSo) {
    const fs::path file = OwnFolder("records") / "Save.dat";
    WriteBytes(file, kOldRecord);
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    EXPECT_EQ(WriteRecords(file.c_str(), 4321, 88.25), 0);
    EXPECT_EQ(ReadWholeFile(file), kOldRecord);
    EXPECT_EQ(Mode(file), 0444u);
    EXPECT_FALSE(fs::exists(file.string() + ".tmp"));
    EXPECT_EQ(headless::DebugLog().size(), 1u);
    EXPECT_TRUE(Logged(file.string())) << "the message names the file";
    EXPECT_TRUE(Logged("read-only"));
}

TEST_F(RecordsPlace, PermissionBitsOfTheFileAreKept) {
    const fs::path file = OwnFolder("records") / "Save.dat";
    for (const unsigned mode : {0600u, 0640u, 0666u}) {
        WriteBytes(file, kOldRecord);
        ASSERT_EQ(chmod(file.c_str(), mode), 0);
        EXPECT_EQ(WriteRecords(file.c_str(), 4321, 88.25), 1);
        EXPECT_EQ(Mode(file), mode);
        EXPECT_EQ(ReadWholeFile(file), RecordBytes(4321, 88.25));
    }
}

struct LinkCase {
    const char* name;
    const char* target;    // what the link holds, relative to the folder of the link
    bool targetExists;
    bool staysALink;
    const char* written;   // the file that holds the record afterwards, relative to the test's root
};

void PrintTo(const LinkCase& c, std::ostream* out) { *out << c.name; }

const LinkCase kLinkCases[] = {
    {"RelativeLinkToASyncedFolder", "../synced/Save.dat", true, true, "synced/Save.dat"},
    {"LinkToALink", "../synced/link.dat", true, true, "synced/Save.dat"},
    {"DanglingLinkIntoAnExistingFolder", "../synced/Save.dat", false, true, "synced/Save.dat"},
    // As before: nothing to follow to, so the link itself is replaced by the records file.
    {"DanglingLinkIntoAMissingFolder", "../missing/Save.dat", false, false, "records/Save.dat"},
};

class LinkedRecords : public RecordsPlace, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(LinkedRecords, TheLinkIsFollowedAndKept) {
    const LinkCase& c = GetParam();
    const fs::path records = OwnFolder("records");
    const fs::path synced = OwnFolder("synced");
    if (c.targetExists) WriteBytes(synced / "Save.dat", kOldRecord);
    if (c.targetExists) {
        ASSERT_EQ(chmod((synced / "Save.dat").c_str(), 0600), 0);
    }
    fs::create_symlink("Save.dat", synced / "link.dat");
    fs::create_symlink(c.target, records / "Save.dat");

    EXPECT_EQ(WriteRecords((records / "Save.dat").c_str(), 4321, 88.25), 1);
    EXPECT_EQ(fs::is_symlink(fs::symlink_status(records / "Save.dat")), c.staysALink);
    if (c.staysALink) {
        EXPECT_EQ(fs::read_symlink(records / "Save.dat"), c.target);
    }
    EXPECT_EQ(ReadWholeFile(root_ / c.written), RecordBytes(4321, 88.25));
    if (c.targetExists) {
        EXPECT_EQ(Mode(synced / "Save.dat"), 0600u);
    }
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(synced / "link.dat")));
    for (const fs::path& folder : {records, synced}) {
        for (const auto& entry : fs::directory_iterator(folder)) {
            EXPECT_NE(entry.path().extension(), ".tmp") << "a temporary file was left: " << entry.path();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Records, LinkedRecords, ::testing::ValuesIn(kLinkCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RecordsPlace, AFailedSaveSaysWhereAndWhy) {
    const fs::path records = OwnFolder("records");
    // A name as long as a name may be: the temporary file's, longer, cannot be made.
    const fs::path file = records / std::string(255, 'S');
    WriteBytes(file, kOldRecord);
    EXPECT_EQ(WriteRecords(file.c_str(), 4321, 88.25), 0);
    EXPECT_EQ(ReadWholeFile(file), kOldRecord);
    ASSERT_EQ(headless::DebugLog().size(), 1u);
    const std::string& line = headless::DebugLog()[0];
    EXPECT_NE(line.find(file.string()), std::string::npos) << line;
    EXPECT_NE(line.find("File name too long"), std::string::npos) << line;
}

}  // namespace
}  // namespace tovelmi
