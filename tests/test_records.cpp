// SPDX-License-Identifier: MIT
// The records file: the wrapper, the tag reader, the exact bytes written, the tolerant and hostile reads,
// and the save that never loses the old file.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "records/record_file.h"
#include "records/record_store.h"
#include "support/files.h"
#include "support/records_bytes.h"
#include "support/scratch_folder.h"
#include "support/test_names.h"

namespace tovelmi {
namespace {

namespace fs = std::filesystem;
using test_support::ReadWholeFile;
using test_support::WriteWholeFile;

// Every test runs in a fresh temporary folder that is the current directory.
class RecordsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder_.Create("records"));
        ASSERT_TRUE(folder_.Enter());
    }
    void TearDown() override { folder_.Remove(); }

    static void WriteBytes(const char* name, const std::string& bytes) { ASSERT_TRUE(WriteWholeFile(name, bytes)); }
    static std::optional<std::string> ReadBytes(const char* name) { return ReadWholeFile(name); }

    test_support::ScratchFolder folder_;
};

const std::string& kNoRecordBytes = test_support::kNoRecordFile;

// ---------------------------------------------------------------------------------------------------------
// RecordFile

TEST_F(RecordsTest, FileWrapperOpensMeasuresReadsAndCloses) {
    WriteBytes("Save.dat", "0123456789");
    RecordFile file;
    EXPECT_EQ(file.size, 0);
    EXPECT_EQ(file.stream, nullptr);
    EXPECT_EQ(file.mode[0], '\0');

    ASSERT_EQ(file.Open("Save.dat", "rb"), 1);
    EXPECT_STREQ(file.mode, "rb");
    EXPECT_EQ(file.size, 10);
    char buffer[16] = {};
    EXPECT_EQ(file.Read(buffer, 1, 4), 4u);  // the size measurement left the position at the start
    EXPECT_STREQ(buffer, "0123");
    EXPECT_EQ(file.Read(buffer, 4, 3), 1u);  // whole elements only: 6 bytes remain
    EXPECT_EQ(file.Close(), 0);
    EXPECT_EQ(file.stream, nullptr);
    EXPECT_EQ(file.size, 0);
    EXPECT_EQ(file.Close(), 0);
    EXPECT_EQ(file.Read(buffer, 1, 4), 0u);
    EXPECT_EQ(file.Print("%d", 5), 0);
}

TEST_F(RecordsTest, FailedOpenKeepsModeAndSize) {
    WriteBytes("Save.dat", "abc");
    RecordFile file;
    ASSERT_EQ(file.Open("Save.dat", "rb"), 1);
    EXPECT_EQ(file.Open("Missing.dat", "rb"), 0);
    EXPECT_STREQ(file.mode, "rb");
    EXPECT_EQ(file.size, 3);
    EXPECT_NE(file.stream, nullptr);
}

TEST_F(RecordsTest, ModeIsCopiedUpTo200Characters) {
    WriteBytes("Save.dat", "abc");
    const std::string longMode = "rb" + std::string(250, 'b');
    RecordFile file;
    if (file.Open("Save.dat", longMode.c_str()) == 0) GTEST_SKIP() << "this C library rejects the long mode";
    EXPECT_EQ(std::strlen(file.mode), 200u);
    EXPECT_EQ(std::string(file.mode), longMode.substr(0, 200));
}

TEST_F(RecordsTest, PrintWritesAndFlushesEachCall) {
    RecordFile file;
    ASSERT_EQ(file.Open("Out.dat", "wb"), 1);
    EXPECT_EQ(file.size, 0);
    EXPECT_EQ(file.Print("<A>%d</A>\r\n", -7), 1);
    EXPECT_EQ(ReadBytes("Out.dat"), std::optional<std::string>("<A>-7</A>\r\n"));  // already on the file
    EXPECT_EQ(file.Close(), 0);
}

// ---------------------------------------------------------------------------------------------------------
// FindPattern and ReadTag

TEST(FindPattern, FindsTheFirstMatchInsideTheRange) {
    const char text[] = "ab<DATA>x<DATA>";
    const char* end = text + std::strlen(text);
    EXPECT_EQ(FindPattern(text, "<DATA", 5, end), text + 2);
    EXPECT_EQ(FindPattern(text + 3, "<DATA", 5, end), text + 9);
    EXPECT_EQ(FindPattern(text + 4, "DATA>", 5, end), text + 10);      // ending exactly at the end
    EXPECT_EQ(FindPattern(text + 4, "DATA>", 5, end - 1), nullptr);    // one character short
    EXPECT_EQ(FindPattern(text, "<DATA", 5, text + 7), text + 2);
    EXPECT_EQ(FindPattern(text, "<DATA", 5, text + 6), nullptr);
    EXPECT_EQ(FindPattern(text, "<DATAXYZ", 5, end), text + 2);   // only the first length characters count
    EXPECT_EQ(FindPattern(text, "zzz", 3, end), nullptr);
    EXPECT_EQ(FindPattern(nullptr, "<DATA", 5, end), nullptr);
    EXPECT_EQ(FindPattern(text, "abc", 3, text + 1), nullptr);    // range shorter than the pattern
}

TEST(ReadTag, CopiesContentAndReturnsThePositionAfterTheCloseTag) {
    const char text[] = "<DATA>123</DATA>rest";
    char out[8];
    std::memset(out, 'x', sizeof out);
    const char* after = ReadTag(text, "DATA", text + std::strlen(text), out, 7);
    EXPECT_EQ(after, text + 16);
    // Exactly the content's characters: the terminator comes from the caller's cleared buffer.
    EXPECT_EQ(std::string(out, sizeof out), "123xxxxx");
}

TEST(ReadTag, LeavesOutUntouchedWhenTheTagIsIncomplete) {
    struct Case {
        const char* text;
    };
    const Case cases[] = {{"<DATA 123"}, {"<DATA>123</DAT"}, {"DATA>123</DATA>"}, {"<DATA>123"}, {""}};
    for (const Case& c : cases) {
        char out[8];
        std::memset(out, 'x', sizeof out);
        EXPECT_EQ(ReadTag(c.text, "DATA", c.text + std::strlen(c.text), out, 7), nullptr) << c.text;
        EXPECT_EQ(std::string(out, sizeof out), std::string(8, 'x')) << c.text;
    }
}

TEST(ReadTag, CutsContentAtMaxLengthWithoutTerminator) {
    const char text[] = "<T>abcdef</T>";
    char out[8];
    std::memset(out, 'x', sizeof out);
    EXPECT_NE(ReadTag(text, "T", text + std::strlen(text), out, 4), nullptr);
    EXPECT_EQ(std::string(out, sizeof out), "abcdxxxx");
}

// ---------------------------------------------------------------------------------------------------------
// Writing

TEST_F(RecordsTest, NoRecordIsWrittenAsExactly42Bytes) {
    ASSERT_EQ(WriteRecords("Save.dat", 0xFFFFFFFFu, 0.0), 1);
    const auto bytes = ReadBytes("Save.dat");
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(bytes->size(), 42u);
    EXPECT_EQ(*bytes, kNoRecordBytes);
    EXPECT_EQ(test_support::TemporaryFilesIn("."), std::vector<std::string>{});
}

TEST_F(RecordsTest, RecordsRoundTrip) {
    struct Case {
        std::uint32_t time;
        double accuracy;
        const char* bytes;
        std::uint32_t readTime;
        double readAccuracy;
    };
    const Case cases[] = {
        {12345u, 100.0, "<DATA>12345</DATA>\r\n<DATAB>100.000000</DATAB>\r\n", 12345u, 100.0},
        {101u, 139.0 / 140.0 * 100.0, "<DATA>101</DATA>\r\n<DATAB>99.285714</DATAB>\r\n", 101u, 99.285714},
        {0x7FFFFFFFu, 50.0, "<DATA>2147483647</DATA>\r\n<DATAB>50.000000</DATAB>\r\n", 0x7FFFFFFFu, 50.0},
        {0x80000000u, 50.0, "<DATA>-2147483648</DATA>\r\n<DATAB>50.000000</DATAB>\r\n", 0x80000000u, 50.0},
        {0xFFFFFFFEu, 1.5, "<DATA>-2</DATA>\r\n<DATAB>1.500000</DATAB>\r\n", 0xFFFFFFFEu, 1.5},
        {0u, 2.0, "<DATA>0</DATA>\r\n<DATAB>2.000000</DATAB>\r\n", 0xFFFFFFFFu, 2.0},
    };
    for (const Case& c : cases) {
        std::filesystem::remove("Save.dat");  // a stored record better than the next would be kept
        ASSERT_EQ(WriteRecords("Save.dat", c.time, c.accuracy), 1);
        EXPECT_EQ(ReadBytes("Save.dat"), std::optional<std::string>(c.bytes));
        std::uint32_t time = 7;
        double accuracy = 7.0;
        ReadRecords("Save.dat", time, accuracy);
        EXPECT_EQ(time, c.readTime) << c.bytes;
        EXPECT_EQ(accuracy, c.readAccuracy) << c.bytes;
    }
}

// A save that cannot complete leaves the previous file byte for byte and no temporary file behind.
TEST_F(RecordsTest, FailedSaveKeepsTheOldFileWhole) {
    const std::string old = "<DATA>4321</DATA>\r\n<DATAB>75.000000</DATAB>\r\n";

    // The writes fail: the process may write no more than 8 bytes to any file.
    WriteBytes("Save.dat", old);
    rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved;
    limit.rlim_cur = 8;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    std::string problem;
    EXPECT_EQ(WriteRecords("Save.dat", 999u, 10.0, &problem), 0);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
    EXPECT_EQ(problem, std::strerror(EFBIG));
    EXPECT_EQ(ReadBytes("Save.dat"), std::optional<std::string>(old));
    EXPECT_EQ(test_support::TemporaryFilesIn("."), std::vector<std::string>{});

    // The replacement fails: the records file is a non-empty folder.
    fs::remove("Save.dat");
    ASSERT_TRUE(fs::create_directory("Save.dat"));
    WriteBytes("Save.dat/keep", old);
    EXPECT_EQ(WriteRecords("Save.dat", 999u, 10.0), 0);
    EXPECT_EQ(ReadBytes("Save.dat/keep"), std::optional<std::string>(old));
    EXPECT_EQ(test_support::TemporaryFilesIn("."), std::vector<std::string>{});
}

// Whatever the file holds, a save puts no worse record over it: it is read again first, and only a record
// that beats it by the record rule replaces it. Another copy of the program may have saved since this one
// loaded.
TEST_F(RecordsTest, ASaveKeepsTheBetterOfTheStoredRecordAndItsOwn) {
    struct Case {
        const char* label;
        std::uint32_t storedTime;
        double storedAccuracy;
        std::uint32_t time;
        double accuracy;
        bool replaced;
    };
    const Case cases[] = {
        {"faster", 5330, 90.0, 5000, 80.0, true},
        {"slower", 5330, 90.0, 999990, 100.0, false},
        {"as fast, more accurate", 5330, 90.0, 5330, 95.0, true},
        {"as fast, less accurate", 5330, 90.0, 5330, 85.0, false},
        {"the same", 5330, 90.0, 5330, 90.0, true},  // rewritten as it is
        {"no record over a record", 5330, 90.0, 0xFFFFFFFFu, 0.0, false},
        {"a record over none", 0xFFFFFFFFu, 0.0, 5330, 90.0, true},
        {"100 ms or less never beats", 5330, 90.0, 100, 100.0, false},
    };
    for (const Case& c : cases) {
        const std::string stored = test_support::RecordFileBytes(c.storedTime, c.storedAccuracy);
        WriteBytes("Save.dat", stored);
        EXPECT_EQ(WriteRecords("Save.dat", c.time, c.accuracy), 1) << c.label;
        EXPECT_EQ(ReadBytes("Save.dat"),
                  c.replaced ? test_support::RecordFileBytes(c.time, c.accuracy) : stored) << c.label;
    }
}

// ---------------------------------------------------------------------------------------------------------
// Reading whatever the file holds

struct ReadCase {
    const char* label;
    std::string bytes;  // the file's content; ignored when missing
    bool missing;
    std::uint32_t time;
    double accuracy;
};
// The case by its label, so that the test's name is the same in every build.
void PrintTo(const ReadCase& c, std::ostream* out) { *out << c.label; }

std::string Repeat(char c, std::size_t count) { return std::string(count, c); }

std::string AllByteValues() {
    std::string bytes;
    for (int round = 0; round < 8; ++round) {
        for (int b = 0; b < 256; ++b) bytes.push_back(static_cast<char>(b));
    }
    return bytes;
}

// Start values of the two fields before each read: they show which cases leave them alone.
constexpr std::uint32_t kStartTime = 777u;
constexpr double kStartAccuracy = 55.5;
constexpr std::uint32_t kNone = 0xFFFFFFFFu;
constexpr char kZeroInside[] = "<DATA>12\0" "34</DATA><DATAB>5\0" "6</DATAB>";

const ReadCase kReadCases[] = {
    {"as written", "<DATA>12345</DATA>\r\n<DATAB>98.500000</DATAB>\r\n", false, 12345u, 98.5},
    {"no record as written", kNoRecordBytes, false, kNone, 0.0},
    {"tags in either order", "<DATAB>97.5</DATAB>\r\n<DATA>4000</DATA>\r\n", false, 97u, 97.5},
    {"DATAB only", "<DATAB>88.25</DATAB>\r\n", false, kNone, 88.25},
    {"DATA only", "<DATA>5000</DATA>\r\n", false, 5000u, 0.0},
    {"LF only", "<DATA>5000</DATA>\n<DATAB>50.0</DATAB>\n", false, 5000u, 50.0},
    {"no line ends", "<DATA>5000</DATA><DATAB>50.0</DATAB>", false, 5000u, 50.0},
    {"surrounding text", "x <DATA>5000</DATA> y <DATAB>50.0</DATAB> z", false, 5000u, 50.0},
    {"words inside the open tag", "<DATA kind=ms>5000</DATA>\r\n<DATAB at 1>50.0</DATAB>", false, 5000u, 50.0},
    {"content over 1023 characters", "<DATA>" + Repeat(' ', 1020) + "45678</DATA><DATAB>" + Repeat(' ', 1020) +
                                         "12345</DATAB>",
     false, 456u, 123.0},
    {"zero byte inside", std::string(kZeroInside, sizeof kZeroInside - 1), false, 12u, 5.0},
    {"cut inside a tag", "<DATA>5000</DATA>\r\n<DATAB", false, 5000u, 0.0},
    {"cut inside the close tag", "<DATA>5000</DAT", false, kNone, 0.0},
    {"open tag without bracket", "<DATA 5000", false, kNone, 0.0},
    {"stored 0", "<DATA>0</DATA>\r\n<DATAB>10.0</DATAB>\r\n", false, kNone, 10.0},
    {"stored -1", "<DATA>-1</DATA>\r\n<DATAB>10.0</DATAB>\r\n", false, kNone, 10.0},
    {"not a number", "<DATA>fast</DATA><DATAB>good</DATAB>", false, kNone, 0.0},
    {"empty file", "", false, kStartTime, kStartAccuracy},
    {"missing file", "", true, kStartTime, kStartAccuracy},
    {"garbage", AllByteValues(), false, kNone, 0.0},
    {"huge time", "<DATA>99999999999999999999999</DATA>", false, 0x7FFFFFFFu, 0.0},
    {"just above the int range", "<DATA>2147483648</DATA>", false, 0x7FFFFFFFu, 0.0},
    {"huge negative time", "<DATA>-99999999999</DATA>", false, 0x80000000u, 0.0},
    {"huge accuracy", "<DATAB>1e999</DATAB>", false, kNone, std::numeric_limits<double>::infinity()},
};

class RecordsReadTest : public RecordsTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(RecordsReadTest, ReadsTolerantlyAndSafely) {
    const ReadCase& c = GetParam();
    if (!c.missing) WriteBytes("Save.dat", c.bytes);
    std::uint32_t time = kStartTime;
    double accuracy = kStartAccuracy;
    ReadRecords("Save.dat", time, accuracy);
    EXPECT_EQ(time, c.time);
    EXPECT_EQ(accuracy, c.accuracy);
}

INSTANTIATE_TEST_SUITE_P(Files, RecordsReadTest, ::testing::ValuesIn(kReadCases),
                         test_support::NameFromLabel());

TEST(ParseRecordTime, TakesTheTextLikeTheTargetsAtoi) {
    struct Case {
        const char* text;
        std::uint32_t value;
    };
    const Case cases[] = {{"", 0u},          {"  42abc", 42u},          {"-1", 0xFFFFFFFFu},
                          {"+7", 7u},        {"2147483647", 0x7FFFFFFFu}, {"-2147483648", 0x80000000u},
                          {"4294967295", 0x7FFFFFFFu}, {"-4294967296", 0x80000000u}, {"x1", 0u}};
    for (const Case& c : cases) EXPECT_EQ(ParseRecordTime(c.text), c.value) << c.text;
}

// A folder where the records file should be: nothing readable, nothing changes.
TEST_F(RecordsTest, FolderInPlaceOfTheFileReadsAsNoFile) {
    ASSERT_TRUE(fs::create_directory("Save.dat"));
    std::uint32_t time = kStartTime;
    double accuracy = kStartAccuracy;
    ReadRecords("Save.dat", time, accuracy);
    EXPECT_EQ(time, kStartTime);
    EXPECT_EQ(accuracy, kStartAccuracy);
}

// Files whose records are in their first bytes but which are far too large to read whole (sparse: no room
// taken on the disk), read under the process's address-space limit: the record is read from those bytes,
// and a save that does not beat it leaves every byte where it was. A record that beats it replaces it.
TEST_F(RecordsTest, HugeFilesAreReadByTheirFirstBytesAndKeptUnlessBeaten) {
    struct Case {
        const char* label;
        std::uint64_t size;
        std::uint64_t addressLimit;  // 0: none
    };
    const Case cases[] = {
        {"5 GB", 5'000'000'000ull, 0},
        {"2 GB under a 1 GiB address limit", 2'000'000'000ull, 1ull << 30},
        {"4 GiB and 42 bytes", (std::uint64_t{1} << 32) + 42, 0},
    };
    const std::string record = "<DATA>12345</DATA>\r\n<DATAB>98.500000</DATAB>\r\n";
    for (const Case& c : cases) {
        WriteBytes("Save.dat", record);
        ASSERT_EQ(truncate("Save.dat", static_cast<off_t>(c.size)), 0) << c.label;
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (c.addressLimit != 0) {
                const rlimit limit{c.addressLimit, c.addressLimit};
                if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(10);
            }
            std::uint32_t time = kStartTime;
            double accuracy = kStartAccuracy;
            ReadRecords("Save.dat", time, accuracy);
            if (time != 12345u || accuracy != 98.5) _exit(11);
            if (WriteRecords("Save.dat", 0xFFFFFFFFu, 0.0) != 1) _exit(12);  // shutdown with no new record
            if (WriteRecords("Save.dat", 12345u, 98.5) != 1) _exit(13);      // the record it read
            if (WriteRecords("Save.dat", 20000u, 100.0) != 1) _exit(14);     // a slower run
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << c.label;
        EXPECT_EQ(WEXITSTATUS(status), 0) << c.label << " (10: no limit, 11: not read, 12-14: a save failed)";
        EXPECT_EQ(fs::file_size("Save.dat"), c.size) << c.label;
        std::ifstream in("Save.dat", std::ios::binary);
        std::string head(record.size(), '\0');
        in.read(head.data(), static_cast<std::streamsize>(head.size()));
        EXPECT_EQ(head, record) << c.label;
        in.close();
        EXPECT_EQ(WriteRecords("Save.dat", 5000u, 90.0), 1) << c.label;
        EXPECT_EQ(ReadBytes("Save.dat"), std::optional<std::string>(test_support::RecordFileBytes(5000u, 90.0)))
            << c.label;
    }
}

}  // namespace
}  // namespace tovelmi
