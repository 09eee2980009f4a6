// SPDX-License-Identifier: MIT
// The processor probe and its report: fake CPUID answers and a time-stamp counter tied to the virtual clock
// of the headless backend; the report is compared line for line with what the debugger channel received.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "diag/cpu_features.h"
#include "platform/headless/headless.h"

namespace tovelmi {
namespace {

// Four characters as a CPUID register holds them, the first in the low byte.
constexpr std::uint32_t Text4(const char (&text)[5]) {
    // Each character goes through unsigned char first, so one above 0x7F is not sign-extended over
    // the bytes beside it. "Genu" gives 0x756E6547: 'G' (0x47) lowest, 'u' (0x75) highest.
    return static_cast<std::uint32_t>(static_cast<unsigned char>(text[0])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(text[1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(text[2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(text[3])) << 24;
}

// Bits of EDX in leaf 1. The same positions mean other things in other registers and leaves, so
// these masks belong only in the fourth value of leaf 1.
constexpr std::uint32_t kFpu = 1u << 0, kTsc = 1u << 4, kMsr = 1u << 5, kCmov = 1u << 15, kMmx = 1u << 23,
                        kSse = 1u << 25;

// "Tovelmi Test CPU @ 1.00GHz", padded with blanks to 48 characters.
const std::vector<headless::CpuidLeaf> kBrandLeaves = {
    {0x80000002u, {Text4("Tove"), Text4("lmi "), Text4("Test"), Text4(" CPU")}},
    {0x80000003u, {Text4(" @ 1"), Text4(".00G"), Text4("Hz  "), Text4("    ")}},
    {0x80000004u, {Text4("    "), Text4("    "), Text4("    "), Text4("    ")}},
};

// Works on its own copy of the list. kBrandLeaves has to stay defined above the tables that call
// this at start-up, because objects in one source file are initialised in order of definition and
// it would still be empty otherwise.
std::vector<headless::CpuidLeaf> WithBrand(std::vector<headless::CpuidLeaf> leaves) {
    leaves.insert(leaves.end(), kBrandLeaves.begin(), kBrandLeaves.end());
    return leaves;
}

class DiagTest : public ::testing::Test {
protected:
    void SetUp() override {
        headless::Reset();
        // The record is a global that outlives each test, so flags found by an earlier probe would
        // otherwise still be set here.
        cpuFeatures = CpuFeatures{};
    }
};

struct ReportCase {
    const char* label;
    // When false, SetCpuid is not called at all and the leaves are ignored.
    bool hasCpuid;
    std::vector<headless::CpuidLeaf> leaves;
    std::uint64_t ticksPerMillisecond;
    // One entry per debugger message, in order, with its newline; a full report is 18 messages.
    std::vector<std::string> report;
};

// Register values stand in the order EAX, EBX, ECX, EDX, while the vendor text is read EBX, EDX,
// ECX; hence "Genu", "ntel", "ineI" for GenuineIntel. EAX of leaf 1 splits by hex digit: 0x1683 is
// type 1, family 6, model 8, stepping 3. In the extended leaf 0x80000001, EDX bit 31 gives 3DNow!,
// bit 30 3DNow! Ext and bit 22 SSE_INT.
const ReportCase kReportCases[] = {
    {"SSE in leaf 1, extended leaf with EDX bit 22 clear",
     true,
     WithBrand({{0, {0xD, Text4("Genu"), Text4("ntel"), Text4("ineI")}},
                {1, {0x1683, 0, 0, kFpu | kTsc | kMsr | kCmov | kMmx | kSse}},
                {0x80000000u, {0x80000004u, 0, 0, 0}},
                {0x80000001u, {0, 0, 0, 1u << 31}}}),
     1000000,
     {"VenderID  GenuineIntel\n",
      "CpuName   Tovelmi Test CPU @ 1.00GHz                      \n",
      "TypeID 1, FamilyID 6, ModelID 8, SteppingID 3\n",
      // The wait ends at the first timer reading of 500 ms or more; with the timer moving 1 ms per reading the
      // counter is read again 501 ms after the first reading.
      "CpuClock 1002MHz\n",
      "\n",
      "CPUID       1\n",
      "CPUIDMax    d\n",
      "CPUIDExtMax 80000004\n",
      "FPU    1\n",
      "TSC    1\n",
      "MSR    1\n",
      "CMOV   1\n",
      "MMX    1\n",
      "3DNow! 1\n",
      "SSE_INT    0\n",
      "SSE_FP     1\n",
      "3DNow! Ext 0\n",
      "FCMOV      1\n"}},
    {"extended leaf sets SSE_INT and 3DNow! Ext without SSE in leaf 1, no brand leaves",
     true,
     {{0, {1, Text4("Auth"), Text4("cAMD"), Text4("enti")}},
      {1, {0x2FFF, 0, 0, kFpu}},
      {0x80000000u, {0x80000001u, 0, 0, 0}},
      {0x80000001u, {0, 0, 0, (1u << 22) | (1u << 30)}},
      {0x80000002u, {Text4("Neve"), Text4("r as"), Text4("ked "), Text4("    ")}}},
     0,
     {"VenderID  AuthenticAMD\n", "CpuName   \n", "TypeID 2, FamilyID 15, ModelID 15, SteppingID 15\n",
      "CpuClock 0MHz\n", "\n", "CPUID       1\n", "CPUIDMax    1\n", "CPUIDExtMax 80000001\n", "FPU    1\n",
      "TSC    0\n", "MSR    0\n", "CMOV   0\n", "MMX    0\n", "3DNow! 0\n", "SSE_INT    1\n", "SSE_FP     0\n",
      "3DNow! Ext 1\n", "FCMOV      0\n"}},
    {"highest standard leaf 0: vendor only",
     true,
     // Leaves that must not be asked answer as if they were.
     WithBrand({{0, {0, Text4("Auth"), Text4("cAMD"), Text4("enti")}},
                {1, {0x0683, 0, 0, 0xFFFFFFFFu}},
                {0x80000000u, {0x80000004u, 0, 0, 0}},
                {0x80000001u, {0, 0, 0, 0xFFFFFFFFu}}}),
     1000000,
     {"VenderID  AuthenticAMD\n", "CpuName   \n", "TypeID 0, FamilyID 0, ModelID 0, SteppingID 0\n",
      "CpuClock 0MHz\n", "\n", "CPUID       1\n", "CPUIDMax    0\n", "CPUIDExtMax 0\n", "FPU    0\n",
      "TSC    0\n", "MSR    0\n", "CMOV   0\n", "MMX    0\n", "3DNow! 0\n", "SSE_INT    0\n", "SSE_FP     0\n",
      "3DNow! Ext 0\n", "FCMOV      0\n"}},
    {"no CPUID instruction",
     false,
     {},
     1000000,
     {"VenderID  \n", "CpuName   \n", "TypeID 0, FamilyID 0, ModelID 0, SteppingID 0\n", "CpuClock 0MHz\n", "\n",
      "CPUID       0\n", "CPUIDMax    0\n", "CPUIDExtMax 0\n", "FPU    0\n", "TSC    0\n", "MSR    0\n",
      "CMOV   0\n", "MMX    0\n", "3DNow! 0\n", "SSE_INT    0\n", "SSE_FP     0\n", "3DNow! Ext 0\n",
      "FCMOV      0\n"}},
};

TEST_F(DiagTest, ReportLinesCharacterForCharacter) {
    for (const ReportCase& c : kReportCases) {
        SCOPED_TRACE(c.label);
        // The framework runs SetUp once per test, not once per row; without this call the log
        // would still hold the previous row's messages.
        SetUp();
        if (c.hasCpuid) headless::SetCpuid(c.leaves);
        headless::SetTimeStampRate(c.ticksPerMillisecond);
        // The timer advances through being read, so the 500 ms wait ends without real time
        // passing.
        headless::SetClockStep(1);
        TraceCpu();
        // Comparing the whole list also catches messages that are missing, added, split or out of
        // order.
        EXPECT_EQ(headless::DebugLog(), c.report);
    }
}

TEST_F(DiagTest, ProbeFillsTheRecord) {
    // 0x3A5C has four different digits, so swapped fields would show: type 3, family 0xA, model 5,
    // stepping 0xC. The highest extended leaf lies above 0x80000004, so the brand leaves are read.
    headless::SetCpuid(WithBrand({{0, {0x16, Text4("Genu"), Text4("ntel"), Text4("ineI")}},
                                  {1, {0x3A5C, 0, 0, kFpu | kMmx}},
                                  {0x80000000u, {0x80000008u, 0, 0, 0}},
                                  {0x80000001u, {0, 0, 0, 1u << 31}}}));
    ProbeCpu();
    EXPECT_EQ(cpuFeatures.cpuidMax, 0x16u);
    EXPECT_EQ(cpuFeatures.cpuidExtMax, 0x80000008u);
    EXPECT_STREQ(cpuFeatures.vendorId, "GenuineIntel");
    EXPECT_EQ(std::string(cpuFeatures.cpuName), "Tovelmi Test CPU @ 1.00GHz                      ");
    // Three leaves of 16 bytes fill all 48 characters and bring no terminator, so the zero needs a
    // 49th byte.
    EXPECT_EQ(cpuFeatures.cpuName[48], '\0');
    EXPECT_EQ(cpuFeatures.typeId, 3);
    EXPECT_EQ(cpuFeatures.familyId, 0xA);
    EXPECT_EQ(cpuFeatures.modelId, 5);
    EXPECT_EQ(cpuFeatures.steppingId, 0xC);
    EXPECT_EQ(cpuFeatures.hasCpuid, 1);
    EXPECT_EQ(cpuFeatures.hasFpu, 1);
    EXPECT_EQ(cpuFeatures.hasMmx, 1);
    EXPECT_EQ(cpuFeatures.hasTsc, 0);
    EXPECT_EQ(cpuFeatures.has3DNow, 1);
    EXPECT_EQ(cpuFeatures.has3DNowExt, 0);
    EXPECT_EQ(cpuFeatures.clockMHz, 0);  // the probe does not measure
}

TEST_F(DiagTest, FcmovNeedsBothFpuAndCmov) {
    struct Case {
        std::uint32_t edx;
        const char* line;
    };
    // All four combinations of the two bits; only the first may report 1.
    const Case cases[] = {{kFpu | kCmov, "FCMOV      1\n"},
                          {kFpu, "FCMOV      0\n"},
                          {kCmov, "FCMOV      0\n"},
                          {0, "FCMOV      0\n"}};
    for (const Case& c : cases) {
        SetUp();
        // Leaf 0 must give a maximum of at least 1, or leaf 1 is not asked. No row sets the
        // time-stamp bit, so no clock wait runs and the timer needs no step.
        headless::SetCpuid({{0, {1, 0, 0, 0}}, {1, {0, 0, 0, c.edx}}});
        TraceCpu();
        // Stops the test before index 17, the last line of the report, could reach past the end of
        // a shorter log.
        ASSERT_EQ(headless::DebugLog().size(), 18u);
        EXPECT_EQ(headless::DebugLog()[17], c.line) << std::hex << c.edx;
    }
}

// The vector blits' flags: SSE2 from leaf 1, AVX2 from leaf 7 only where leaf 1 also shows AVX and an
// operating system that saves the extended registers (OSXSAVE, and the 256-bit ones in XCR0), and leaf 7
// exists. The report stays the same.
TEST_F(DiagTest, VectorFlagsForTheBlits) {
    constexpr std::uint32_t kSse2 = 1u << 26;
    constexpr std::uint32_t kOsxsave = 1u << 27;
    constexpr std::uint32_t kAvx = 1u << 28;
    // Belongs to EBX of leaf 7; in EDX of leaf 1 the same bit is kMsr.
    constexpr std::uint32_t kAvx2 = 1u << 5;
    struct Case {
        const char* label;
        std::uint32_t maxLeaf, ecx1, edx1, ebx7;
        int sse2, avx2;
        // Rows that leave this out get the backend's default. Bit 1 stands for the SSE state and
        // bit 2 for the upper halves of the 256-bit registers, so 3 (binary 011) and 5 (binary
        // 101) each lack one of the two that AVX2 needs.
        std::uint64_t xcr0 = headless::kDefaultExtendedControlRegister;
    };
    const Case cases[] = {
        {"everything", 7, kOsxsave | kAvx, kSse2, kAvx2, 1, 1},
        {"no OSXSAVE", 7, kAvx, kSse2, kAvx2, 1, 0},
        {"no AVX", 7, kOsxsave, kSse2, kAvx2, 1, 0},
        {"leaf 7 beyond the maximum", 6, kOsxsave | kAvx, kSse2, kAvx2, 1, 0},
        {"no AVX2 bit", 7, kOsxsave | kAvx, kSse2, 0, 1, 0},
        {"the system saves SSE state only", 7, kOsxsave | kAvx, kSse2, kAvx2, 1, 0, 3},
        {"the system saves the upper halves only", 7, kOsxsave | kAvx, kSse2, kAvx2, 1, 0, 5},
        {"nothing", 7, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SetUp();
        // Leaf 7 answers even in the row whose maximum is 6, so only a check of the maximum can
        // keep the AVX2 flag at 0 there.
        headless::SetCpuid({{0, {c.maxLeaf, 0, 0, 0}}, {1, {0, 0, c.ecx1, c.edx1}}, {7, {0, c.ebx7, 0, 0}}});
        headless::SetExtendedControlRegister(c.xcr0);
        TraceCpu();
        EXPECT_EQ(cpuFeatures.hasSse2, c.sse2);
        EXPECT_EQ(cpuFeatures.hasAvx2, c.avx2);
        // The vector flags are kept in the record but add no line to the report.
        ASSERT_EQ(headless::DebugLog().size(), 18u);
    }
}

TEST_F(DiagTest, ClockMeasurement) {
    struct Case {
        const char* label;
        std::uint32_t edx;
        std::uint64_t ticksPerMillisecond;
        DWORD clockStep;
        int expected;
        std::uint64_t timeSpent;
    };
    // The expected value is the low 32 bits of the tick count divided by 500000, whatever the wait
    // really took: 501 ms at 1000000 ticks is 501000000, giving 1002; 510 ms at 3000000 is
    // 1530000000, giving 3060; 715032704 gives 1430, the fraction dropped.
    const Case cases[] = {
        {"1 GHz, timer moving 1 ms per reading", kTsc, 1000000, 1, 1002, 501},
        {"3 GHz, coarse 10 ms timer", kTsc, 3000000, 10, 3060, 510},
        // 5.01e9 ticks wrap once: 715032704 ticks are left.
        {"10 GHz: the tick count wraps and the clock reads too low", kTsc, 10000000, 1, 1430, 501},
        {"no time-stamp counter: no measurement, no wait", 0, 1000000, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SetUp();
        headless::SetCpuid({{0, {1, 0, 0, 0}}, {1, {0, 0, 0, c.edx}}});
        headless::SetTimeStampRate(c.ticksPerMillisecond);
        headless::SetClockStep(c.clockStep);
        headless::SetClock(7000);
        // The probe comes first because the measurement depends on the time-stamp flag it puts in
        // the record.
        ProbeCpu();
        EXPECT_EQ(MeasureCpuClock(), c.expected);
        EXPECT_EQ(cpuFeatures.clockMHz, c.expected);
        // Virtual milliseconds: the wait overshoots 500 by up to one timer step, and is 0 when
        // nothing is measured.
        EXPECT_EQ(headless::Clock() - 7000, c.timeSpent);
    }
}

TEST_F(DiagTest, TimerWrapDuringTheWaitDoesNotEndItEarly) {
    headless::SetCpuid({{0, {1, 0, 0, 0}}, {1, {0, 0, 0, kTsc}}});
    headless::SetTimeStampRate(1000000);
    headless::SetClockStep(1);
    // After 500 ms the timer reads 244, and 244 - 0xFFFFFF00 in 32-bit unsigned arithmetic is 500
    // again. An end time worked out in advance would itself wrap to 244 and count as passed at the
    // first reading.
    headless::SetClock(0xFFFFFF00u);  // the millisecond timer wraps 256 ms into the wait
    ProbeCpu();
    EXPECT_EQ(MeasureCpuClock(), 1002);
}

TEST_F(DiagTest, DebugPrintSendsOneBoundedMessage) {
    DebugPrint("%s=%d %x\n", "value", -5, 0xBEEFu);
    const std::string longText(3000, 'a');
    DebugPrint("%s", longText.c_str());
    // One message per call: the long text is cut, not continued in a second message.
    ASSERT_EQ(headless::DebugLog().size(), 2u);
    EXPECT_EQ(headless::DebugLog()[0], "value=-5 beef\n");
    // 1023 characters and the terminator make 1024 bytes; the other 1977 characters are dropped.
    EXPECT_EQ(headless::DebugLog()[1], std::string(1023, 'a'));
}

}  // namespace
}  // namespace tovelmi
