// SPDX-License-Identifier: MIT
// Faults from outside the program: a records file that cannot be written (the temporary file refused, a full
// disk, a failing flush or replace, a read-only or full file system), a process killed at random moments
// while it saves, records files that are not files, and paths longer than the buffers built from them.
// In every case the previous record survives whole and nothing crashes or hangs.
//
// Failures of the flush and of the replace are injected at the C library: this file defines fsync and
// rename, which every caller in this executable reaches, and passes them on unless a test asks them to fail.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "window/frame_pacer.h"
#include "game/game_window.h"
#include "platform/headless/headless.h"
#include "platform/headless/sound_log.h"
#include "records/record_file.h"
#include "records/record_store.h"
#include "render/image.h"
#include "render/tga.h"
#include "sound/sound_engine.h"
#include "support/fresh_process.h"
#include "support/records_bytes.h"
#include "support/scratch_folder.h"
#include "sound/sound_slots.h"
#include "window/window_registry.h"

namespace {
std::atomic<int> failFlushes{0};   // errno for fsync, 0: pass on
std::atomic<int> failReplaces{0};  // errno for rename, 0: pass on
}  // namespace

extern "C" int fsync(int descriptor) {
    if (const int error = failFlushes.load()) {
        errno = error;
        return -1;
    }
    return static_cast<int>(syscall(SYS_fsync, descriptor));
}

extern "C" int rename(const char* from, const char* to) noexcept {
    if (const int error = failReplaces.load()) {
        errno = error;
        return -1;
    }
    using Rename = int (*)(const char*, const char*);
    static const auto next = reinterpret_cast<Rename>(dlsym(RTLD_NEXT, "rename"));
    return next(from, to);
}

namespace tovelmi {
namespace {

namespace fs = std::filesystem;
using namespace test_support;


const std::string kOldRecord = RecordFileBytes(754321, 97.887324);

void WriteBytes(const fs::path& path, const std::string& bytes) { WriteWholeFile(path, bytes); }

// Runs `work` in a child process, so that work that blocks is seen instead of hanging the test: answers the
// child's exit code, or nothing when it has not ended within `limit` (it is then killed) or did not exit.
std::optional<int> RunInChild(const std::function<int()>& work, std::chrono::milliseconds limit) {
    const pid_t child = fork();
    if (child < 0) return std::nullopt;
    if (child == 0) _exit(work());
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (waitpid(child, &status, WNOHANG) != child) {
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!WIFEXITED(status)) return std::nullopt;
    return WEXITSTATUS(status);
}

constexpr std::chrono::milliseconds kBlockLimit{5000};

// The size limit of the process stands for a disk that takes no more: every write past it fails (EFBIG).
rlimit savedFileSizeLimit{};
bool fileSizeLimited = false;

void RestoreFileSizeLimit() {
    if (fileSizeLimited) setrlimit(RLIMIT_FSIZE, &savedFileSizeLimit);
    fileSizeLimited = false;
}


// A scratch folder that is the current directory while the test runs, as start-up makes the executable's
// folder current; "Save.dat" is looked for there.
class FaultTest : public ::testing::Test {
protected:
    void SetUp() override {
        headless::Reset();
        ASSERT_TRUE(folder_.Create("faults"));
        ASSERT_TRUE(folder_.Enter());
    }
    void TearDown() override {
        failFlushes = 0;
        failReplaces = 0;
        RestoreFileSizeLimit();
        folder_.Remove();
    }

    // A launch's records exchange: the game window loads the file when it is made and saves it when it goes.
    struct Loaded {
        std::uint32_t time;
        double accuracy;
    };
    Loaded LoadAndSave(std::uint32_t newTime, double newAccuracy) {
        GameWindow game;
        const Loaded loaded{game.bestTime, game.bestAccuracy};
        game.bestTime = newTime;
        game.bestAccuracy = newAccuracy;
        return loaded;
    }
    // A launch that changes nothing: it saves what it loaded.
    Loaded Load() {
        GameWindow game;
        return Loaded{game.bestTime, game.bestAccuracy};
    }

    ScratchFolder folder_;
};

// ---------------------------------------------------------------------------------------------------------
// A save that cannot complete leaves the previous file as it was.

struct SaveFault {
    const char* name;
    // Makes the fault, or keeps it made, before each save; false: the fault cannot be made here.
    std::function<bool(const fs::path& folder)> inject;
};

const SaveFault kSaveFaults[] = {
    {"DiskTakesNoMoreOnWrite",
     [](const fs::path&) {
         if (!fileSizeLimited) {
             if (getrlimit(RLIMIT_FSIZE, &savedFileSizeLimit) != 0) return false;
             signal(SIGXFSZ, SIG_IGN);
             rlimit limit = savedFileSizeLimit;
             limit.rlim_cur = 8;
             if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return false;
             fileSizeLimited = true;
         }
         return true;
     }},
    {"FlushToDiskFails", [](const fs::path&) { return failFlushes = EIO, true; }},
    {"FlushFindsDiskFull", [](const fs::path&) { return failFlushes = ENOSPC, true; }},
    {"ReplaceFails", [](const fs::path&) { return failReplaces = EIO, true; }},
};

void PrintTo(const SaveFault& fault, std::ostream* out) { *out << fault.name; }

class SaveFaultTest : public FaultTest, public ::testing::WithParamInterface<SaveFault> {};

TEST_P(SaveFaultTest, PreviousRecordSurvivesWholeAndIsReadAgain) {
    WriteBytes(folder_ / "Save.dat", kOldRecord);
    if (!GetParam().inject(folder_)) GTEST_SKIP() << "this fault cannot be made on this machine";

    std::string problem;
    EXPECT_EQ(WriteRecords(kRecordsFileName, 1234, 99.5, &problem), 0) << "a failed save must not report success";
    EXPECT_FALSE(problem.empty()) << "a failed save must say why";
    EXPECT_EQ(ReadWholeFile(folder_ / "Save.dat"), kOldRecord);
    ASSERT_TRUE(GetParam().inject(folder_));
    const Loaded loaded = LoadAndSave(4321, 88.25);
    EXPECT_EQ(loaded.time, 754321u);
    EXPECT_EQ(ReadWholeFile(folder_ / "Save.dat"), kOldRecord);
    // No half-written temporary file is left behind.
    EXPECT_EQ(TemporaryFilesIn(folder_), std::vector<std::string>{});

    failFlushes = 0;
    failReplaces = 0;
    RestoreFileSizeLimit();
    EXPECT_EQ(Load().time, 754321u);
}

INSTANTIATE_TEST_SUITE_P(Faults, SaveFaultTest, ::testing::ValuesIn(kSaveFaults),
                         [](const auto& info) { return std::string(info.param.name); });

// A file system of its own, mounted for the test (possible as root); skipped where it cannot be mounted.
class MountedFolder {
public:
    explicit MountedFolder(const fs::path& where, const char* options) : where_(where) {
        fs::create_directories(where_);
        mounted_ = mount("tovelmi-faults", where_.c_str(), "tmpfs", 0, options) == 0;
        if (!mounted_) error_ = std::strerror(errno);
    }
    ~MountedFolder() {
        if (mounted_) umount2(where_.c_str(), MNT_DETACH);
    }
    bool Mounted() const { return mounted_; }
    const std::string& Error() const { return error_; }
    bool RemountReadOnly() { return mount(nullptr, where_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0; }

private:
    fs::path where_;
    bool mounted_ = false;
    std::string error_;
};

TEST_F(FaultTest, ReadOnlyFileSystemKeepsThePreviousRecord) {
    const fs::path game = folder_ / "mounted";
    MountedFolder mounted(game, "size=64k");
    if (!mounted.Mounted()) GTEST_SKIP() << "cannot mount a file system here: " << mounted.Error();
    WriteBytes(game / "Save.dat", kOldRecord);
    ASSERT_TRUE(mounted.RemountReadOnly());
    fs::current_path(game);

    EXPECT_EQ(LoadAndSave(4321, 88.25).time, 754321u);
    EXPECT_EQ(WriteRecords(kRecordsFileName, 4321, 88.25), 0);
    EXPECT_EQ(ReadWholeFile(game / "Save.dat"), kOldRecord);
    fs::current_path(folder_);
}

TEST_F(FaultTest, FullFileSystemKeepsThePreviousRecord) {
    const fs::path game = folder_ / "mounted";
    MountedFolder mounted(game, "size=16k");
    if (!mounted.Mounted()) GTEST_SKIP() << "cannot mount a file system here: " << mounted.Error();
    WriteBytes(game / "Save.dat", kOldRecord);
    {
        // Every free block taken.
        std::ofstream filler(game / "filler", std::ios::binary);
        const std::string block(4096, 'x');
        for (int i = 0; i < 64 && filler; ++i) filler.write(block.data(), block.size()), filler.flush();
    }
    fs::current_path(game);
    EXPECT_EQ(fs::space(game).available, 0u);

    EXPECT_EQ(LoadAndSave(4321, 88.25).time, 754321u);
    EXPECT_EQ(ReadWholeFile(game / "Save.dat"), kOldRecord);
    EXPECT_EQ(TemporaryFilesIn(game), std::vector<std::string>{});

    // With room again, the next save goes through.
    fs::remove(game / "filler");
    EXPECT_EQ(LoadAndSave(4321, 88.25).time, 754321u);
    EXPECT_EQ(ReadWholeFile(game / "Save.dat"), RecordFileBytes(4321, 88.25));
    fs::current_path(folder_);
}

// ---------------------------------------------------------------------------------------------------------
// A process killed at random moments while it saves, over and over: the file is always one whole record.

double AccuracyOf(std::uint32_t time) { return static_cast<double>(time % 997) / 10.0; }

TEST_F(FaultTest, KilledAtRandomMomentsWhileSavingNeverLeavesATornOrEmptyFile) {
    constexpr std::uint32_t kFirst = 10'000'000u;
    WriteBytes(folder_ / "Save.dat", RecordFileBytes(kFirst, AccuracyOf(kFirst)));
    std::mt19937 random(20240611u);
    const std::regex format("<DATA>([0-9]+)</DATA>\r\n<DATAB>[0-9]+\\.[0-9]{6}</DATAB>\r\n");
    int killedWithTemporary = 0;
    std::uint32_t lowest = kFirst;
    constexpr int kKills = 200;
    for (int kill = 0; kill < kKills; ++kill) {
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Launch after launch: each loads the last record and saves the next, a better one.
            close(ready[0]);
            bool told = false;
            for (;;) {
                GameWindow game;
                game.bestTime = game.bestTime - 1;
                game.bestAccuracy = AccuracyOf(game.bestTime);
                if (!told) told = write(ready[1], "r", 1) == 1;
            }
        }
        close(ready[1]);
        char byte = 0;
        ASSERT_EQ(read(ready[0], &byte, 1), 1);
        close(ready[0]);
        std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 3000)(random)));
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));

        killedWithTemporary += !TemporaryFilesIn(folder_).empty();
        const auto bytes = ReadWholeFile(folder_ / "Save.dat");
        ASSERT_TRUE(bytes) << "kill " << kill << ": Save.dat is gone";
        std::smatch m;
        ASSERT_TRUE(std::regex_match(*bytes, m, format)) << "kill " << kill << ": Save.dat holds \"" << *bytes << "\"";
        const auto time = static_cast<std::uint32_t>(std::stoul(m[1]));
        ASSERT_EQ(*bytes, RecordFileBytes(time, AccuracyOf(time))) << "kill " << kill;
        ASSERT_LE(time, lowest) << "kill " << kill << ": an older record came back";
        lowest = time;
    }
    std::cout << kKills << " kills, " << killedWithTemporary << " with a temporary file left, last record "
              << lowest << "\n";
    // Temporary files left by killed saves do not stand in the way of the next one; once they are older than
    // any save could be, the next save takes them away.
    const auto aged = std::chrono::system_clock::now() - std::chrono::hours(1);
    for (const std::string& name : TemporaryFilesIn(folder_)) {
        const timespec times[2] = {{std::chrono::system_clock::to_time_t(aged), 0},
                                   {std::chrono::system_clock::to_time_t(aged), 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, (folder_ / name).c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    }
    LoadAndSave(lowest - 1, AccuracyOf(lowest - 1));
    EXPECT_EQ(ReadWholeFile(folder_ / "Save.dat"), RecordFileBytes(lowest - 1, AccuracyOf(lowest - 1)));
    EXPECT_EQ(TemporaryFilesIn(folder_), std::vector<std::string>{});
}

// ---------------------------------------------------------------------------------------------------------
// Records files that are not ordinary files: the load gives no record, at once, and never hangs.

struct OddFile {
    const char* name;
    std::function<bool(const fs::path& file)> make;
};

const OddFile kOddFiles[] = {
    {"Folder", [](const fs::path& file) { return fs::create_directory(file); }},
    {"EndlessZeros", [](const fs::path& file) { return fs::create_symlink("/dev/zero", file), true; }},
    {"DanglingLink", [](const fs::path& file) { return fs::create_symlink("missing/Save.dat", file), true; }},
    {"NamedPipeWithoutWriter", [](const fs::path& file) { return mkfifo(file.c_str(), 0600) == 0; }},
};

void PrintTo(const OddFile& file, std::ostream* out) { *out << file.name; }

class OddFileTest : public FaultTest, public ::testing::WithParamInterface<OddFile> {};

TEST_P(OddFileTest, LoadGivesNoRecordWithoutBlocking) {
    if (!GetParam().make(folder_ / "Save.dat")) GTEST_SKIP() << "cannot make this file here";
    const auto result = RunInChild([] {
        std::uint32_t time = 1;
        double accuracy = -1.0;
        ReadRecords(kRecordsFileName, time, accuracy);
        return time == 1 && accuracy == -1.0 ? 0 : 1;
    }, kBlockLimit);
    ASSERT_TRUE(result) << "the records load of \"" << GetParam().name << "\" did not come back within 5 s";
    EXPECT_EQ(*result, 0) << "the records changed";
}

INSTANTIATE_TEST_SUITE_P(Faults, OddFileTest, ::testing::ValuesIn(kOddFiles),
                         [](const auto& info) { return std::string(info.param.name); });

// Whatever already has a temporary file's name (a named pipe nobody reads, a folder, a link to a device that
// is always full or to a file of the user's) is neither opened nor changed: the save makes a new file of its
// own beside it, comes back at once and succeeds.
struct PlantedName {
    const char* name;
    std::function<bool(const fs::path& planted)> plant;
};

const PlantedName kPlantedNames[] = {
    {"NamedPipe", [](const fs::path& planted) { return mkfifo(planted.c_str(), 0600) == 0; }},
    {"Folder", [](const fs::path& planted) { return fs::create_directory(planted); }},
    {"LinkToAFullDevice",
     [](const fs::path& planted) { return fs::exists("/dev/full") && (fs::create_symlink("/dev/full", planted), true); }},
    {"LinkToAFileOfTheUser",
     [](const fs::path& planted) { return fs::create_symlink("diary.txt", planted), true; }},
};

void PrintTo(const PlantedName& planted, std::ostream* out) { *out << planted.name; }

class PlantedNameTest : public FaultTest, public ::testing::WithParamInterface<PlantedName> {};

TEST_P(PlantedNameTest, IsLeftAsItIsAndTheSaveGoesThrough) {
    WriteBytes(folder_ / "Save.dat", kOldRecord);
    WriteBytes(folder_ / "diary.txt", "dear diary");
    ASSERT_EQ(chmod((folder_ / "diary.txt").c_str(), 0600), 0);
    if (!GetParam().plant(folder_ / "Save.dat.tmp")) GTEST_SKIP() << "cannot make this here";
    struct stat before {};
    ASSERT_EQ(lstat((folder_ / "Save.dat.tmp").c_str(), &before), 0);
    const auto result = RunInChild([] { return WriteRecords(kRecordsFileName, 4321, 88.25); }, kBlockLimit);
    ASSERT_TRUE(result) << "the save did not come back within 5 s";
    EXPECT_EQ(*result, 1);
    EXPECT_EQ(ReadWholeFile(folder_ / "Save.dat"), RecordFileBytes(4321, 88.25));
    struct stat after {};
    ASSERT_EQ(lstat((folder_ / "Save.dat.tmp").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(ReadWholeFile(folder_ / "diary.txt"), std::optional<std::string>("dear diary"));
    EXPECT_EQ(fs::status(folder_ / "diary.txt").permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(TemporaryFilesIn(folder_), std::vector<std::string>{"Save.dat.tmp"});
}

INSTANTIATE_TEST_SUITE_P(Faults, PlantedNameTest, ::testing::ValuesIn(kPlantedNames),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------------------
// Paths and names longer than the buffers made for them are refused, never cut.

// A folder whose absolute path is longer than `length` characters, made of 200-character parts.
fs::path DeepFolder(const fs::path& base, std::size_t length) {
    fs::path folder = base;
    while (folder.string().size() <= length) {
        folder /= std::string(200, 'd');
        fs::create_directory(folder);
    }
    return folder;
}

TEST_F(FaultTest, RecordsBeyondTheLongestPathAreRefusedCleanly) {
    // The records file's path buffer holds its name plus 3000 characters.
    const fs::path deep = DeepFolder(folder_, 3100);
    WriteBytes(deep / "Save.dat", kOldRecord);
    fs::current_path(deep);
    std::uint32_t time = 1;
    double accuracy = -1.0;
    ReadRecords(kRecordsFileName, time, accuracy);
    EXPECT_EQ(time, 1u);
    EXPECT_EQ(accuracy, -1.0);
    EXPECT_EQ(WriteRecords(kRecordsFileName, 4321, 88.25), 0);
    EXPECT_EQ(ReadWholeFile(deep / "Save.dat"), kOldRecord);
    EXPECT_EQ(TemporaryFilesIn(deep), std::vector<std::string>{});
    fs::current_path(folder_);
}

// A module path that does not fit the 260-character buffer of the sound engine's set-up must not leave the
// loader searching a folder made from the cut path (an ancestor of the real folder, or a part of its name).
TEST_F(FaultTest, SoundFolderIsNeverMadeFromACutModulePath) {
    const std::string realFolder = folder_.string() + "/" + std::string(300, 'a') + "/bin/";
    ReleaseSoundEngine();
    headless::ResetSound();
    headless::SetModuleFileName(realFolder + "tovelmi");
    InitSound();
    std::vector<std::string> searched;
    for (const headless::SoundCall& call : headless::SoundLog()) {
        if (call.operation == "SetSearchDirectory") searched.push_back(call.subject);
    }
    for (const std::string& folder : searched) {
        EXPECT_TRUE(folder.empty() || folder == realFolder)
            << "the sound loader searches \"" << folder << "\" for a program in \"" << realFolder << "\"";
    }
    ReleaseSoundEngine();
    headless::ResetSound();
}

// The cue beside the executable is a named pipe that nobody writes: the first correct answer, which loads
// it, must not freeze the game; the cue is silent instead.
TEST_F(FaultTest, CueThatIsAPipeDoesNotFreezeTheFirstCorrectAnswer) {
    ASSERT_EQ(mkfifo((folder_ / "seikai01.wav").c_str(), 0600), 0);
    const std::string module = (folder_ / "tovelmi").string();
    const auto result = RunInChild([&] {
        ReleaseSoundEngine();
        headless::ResetSound();
        headless::SetModuleFileName(module);
        InitSound();
        PlaySlot(FindOrLoadSound("seikai01.wav"), 0);
        return 0;
    }, kBlockLimit);
    ASSERT_TRUE(result) << "loading the cue did not come back within 5 s";
}

// The program started from a module path longer than start-up's 256-character folder buffer does not move
// to a folder made from the cut path: it stays where it was started and ends normally.
TEST_F(FaultTest, StartUpRefusesAModulePathLongerThanItsBuffer) {
    const fs::path ancestor = folder_ / std::string(120, 'p');
    const fs::path real = ancestor / std::string(150, 'q');
    fs::create_directories(real);
    StartAsFreshProcess();
    headless::SetModuleFileName((real / "tovelmi").string());
    headless::ScriptClose(1000);
    char commandLine[] = "";
    EXPECT_EQ(WinMain(GetModuleHandleA(nullptr), nullptr, commandLine, SW_SHOWNORMAL), 0);
    EXPECT_EQ(fs::current_path(), folder_);
    EXPECT_EQ(ReadWholeFile(folder_ / "Save.dat"), RecordFileBytes(0xFFFFFFFFu, 0.0));
    EXPECT_FALSE(fs::exists(ancestor / "Save.dat"));
    ReleaseSoundEngine();
}

// ---------------------------------------------------------------------------------------------------------
// What the records file holds reaches the screens only as numbers: no text of it is ever a format.

struct StoredText {
    const char* name;
    const char* time;
    const char* accuracy;
    std::uint32_t loadedTime;
    const char* savedAccuracy;  // as the next save prints it
};

const StoredText kStoredTexts[] = {
    {"FormatDirectives", "%n%n%s%s", "%s%n%99999f", 0xFFFFFFFFu, "0.000000"},
    {"HugeAccuracy", "12345", "1e308", 12345, nullptr},
    {"Infinite", "12345", "inf", 12345, "inf"},
    {"NotANumber", "12345", "nan", 12345, "nan"},
    {"NegativeHuge", "-2147483649", "-1e308", 0x80000000u, nullptr},
};

void PrintTo(const StoredText& text, std::ostream* out) { *out << text.name; }

class StoredTextTest : public FaultTest, public ::testing::WithParamInterface<StoredText> {};

TEST_P(StoredTextTest, WholeProgramShowsTheRecordsAndSavesThemAsNumbers) {
    const StoredText& c = GetParam();
    WriteBytes(folder_ / "Save.dat", std::string("<DATA>") + c.time + "</DATA>\r\n<DATAB>" + c.accuracy + "</DATAB>\r\n");
    StartAsFreshProcess();
    headless::SetModuleFileName((folder_ / "tovelmi").string());
    headless::ScriptKeyDown(1000, VK_SHIFT);  // the records view draws both stored values
    headless::ScriptKeyDown(2000, VK_ESCAPE);
    headless::ScriptClose(3000);
    char commandLine[] = "";
    EXPECT_EQ(WinMain(GetModuleHandleA(nullptr), nullptr, commandLine, SW_SHOWNORMAL), 0);
    fs::current_path(folder_);
    ReleaseSoundEngine();

    std::uint32_t time = 1;
    double accuracy = 0.0;
    ReadRecords(kRecordsFileName, time, accuracy);
    EXPECT_EQ(time, c.loadedTime);
    const std::string expectedAccuracy = c.savedAccuracy != nullptr ? c.savedAccuracy : [&] {
        char text[400];
        std::snprintf(text, sizeof text, "%f", std::strtod(c.accuracy, nullptr));
        return std::string(text);
    }();
    char timeText[16];
    std::snprintf(timeText, sizeof timeText, "%d", static_cast<int>(c.loadedTime));
    EXPECT_EQ(ReadWholeFile(folder_ / "Save.dat"),
              std::string("<DATA>") + timeText + "</DATA>\r\n<DATAB>" + expectedAccuracy + "</DATAB>\r\n");
}

INSTANTIATE_TEST_SUITE_P(Faults, StoredTextTest, ::testing::ValuesIn(kStoredTexts),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------------------
// The font loader on a header that promises more than its bytes hold.

// A header alone, 18 bytes with a depth of 8 bits, asks for a picture of 8192 x 8192: the loader must not
// make a 256 MiB picture from it (and clear every pixel of it), as it would for any such header of up to
// 2^31 - 1 pixels (8 GiB). The bytes the header promises are not there, so the image stays as it was.
TEST(FontLoaderFaults, HeaderAloneWithAnOddDepthDoesNotMakeAHugePicture) {
    std::uint8_t header[18] = {0, 0, 2};
    header[12] = 0x00;
    header[13] = 0x20;  // width 8192
    header[14] = 0x00;
    header[15] = 0x20;  // height 8192
    header[16] = 8;
    Image image(3, 2);
    LoadTga(&image, header, sizeof header);
    EXPECT_EQ(image.width, 3);
    EXPECT_EQ(image.height, 2);
}

}  // namespace
}  // namespace tovelmi
