// The one progress display: its texts, its pace and its rate on the fake
// clock, and the XMODEM family's line in both block sizes.
#include "transfer/progress.h"

#include <gtest/gtest.h>

#include "core/settings.h"
#include "progress_format.h"
#include "xmodem_peer.h"

namespace zek {
namespace {

using namespace progresstest;

constexpr std::uint64_t MiB = 1024 * 1024;
constexpr Micros SECOND = 1000000;

struct SizeCase {
    std::uint64_t bytes;
    const char* text;
};

TEST(ProgressTextTest, SizesInIecUnits) {
    const SizeCase cases[] = {
        {0, "0 B"},           {1023, "1023 B"},
        {1024, "1.0 KiB"},    {1536, "1.5 KiB"},
        {1048550, "1.0 MiB"}, {2202010, "2.1 MiB"},
        {8 * MiB, "8.0 MiB"}, {5 * 1024 * MiB, "5.0 GiB"},
    };
    for (const SizeCase& c : cases) {
        char text[24];
        EXPECT_STREQ(progress_size_text(c.bytes, text, sizeof text), c.text) << c.bytes;
    }
}

struct LineCase {
    ProgressFigures figures;
    const char* text;
};

TEST(ProgressTextTest, LineAndSummary) {
    const LineCase cases[] = {
        {{"NAME", 2202010, 8 * MiB, 4404019},
         "NAME  2.1 MiB of 8.0 MiB  26%  4.2 MiB/s  0:01 left"},
        {{"f", 512, 0, 1024}, "f  512 B  1.0 KiB/s"},
        {{"f", 512, 2048, 0}, "f  512 B of 2.0 KiB  25%"},
        {{"big", 0, 4096 * MiB, 1024 * 1024}, "big  0 B of 4.0 GiB  0%  1.0 MiB/s  1:08:16 left"},
        {{"f", 2048, 2048, 100}, "f  2.0 KiB of 2.0 KiB  100%  100 B/s  0:00 left"},
    };
    for (const LineCase& c : cases) {
        char text[200];
        EXPECT_STREQ(progress_line_text(c.figures, text, sizeof text), c.text);
        EXPECT_TRUE(c.figures.total == 0 || c.figures.rate == 0 ||
                    std::regex_match(std::string(text), LINE))
            << text;
    }
    char text[200];
    EXPECT_STREQ(progress_summary_text("NAME", 8 * MiB, 2900000, text, sizeof text),
                 "NAME  8.0 MiB in 2.9 s, 2.8 MiB/s");
    EXPECT_TRUE(std::regex_match(std::string(text), SUMMARY));
    // Under a tenth of a second no rate is made up.
    EXPECT_STREQ(progress_summary_text("f", 100, 50000, text, sizeof text), "f  100 B in 0.0 s");
}

class ProgressTest : public ZekTest {
  protected:
    // `bytes` more at `per_second` for `span`, reported every `step`.
    void feed(std::uint64_t& done, std::uint64_t per_second, Micros span, Micros step = 20000) {
        for (Micros t = 0; t < span; t += step) {
            fake.clock.advance(step);
            done += per_second * step / SECOND;
            progress_update(done);
        }
    }
};

TEST_F(ProgressTest, LineRewrittenAtMostTenTimesASecondThenTheSummary) {
    progress_start("f.bin", 8 * MiB);
    std::uint64_t done = 0;
    feed(done, 2 * MiB, 2 * SECOND, 1000);  // an update every millisecond
    progress_end(true);
    std::vector<std::string> states = line_states(out());
    ASSERT_GE(states.size(), 2u);
    EXPECT_LE(states.size(), 21u);  // 20 rewrites in 2 s, and the summary
    for (std::size_t i = 0; i + 1 < states.size(); ++i)
        EXPECT_TRUE(std::regex_match(states[i], LINE)) << states[i];
    EXPECT_EQ(states.back(), "f.bin  4.0 MiB in 2.0 s, 2.0 MiB/s");
    EXPECT_EQ(out().substr(out().size() - 2), "\r\n");
}

TEST_F(ProgressTest, RateIsTheLastSecondsWithoutAFirstSampleSpike) {
    progress_start("f", 100 * MiB);
    // The first block is counted a moment after the start: no rate of 100
    // MiB/s, and no line before a tenth of a second has passed.
    fake.clock.advance(1000);
    progress_update(128 * 1024);
    EXPECT_EQ(out(), "");
    std::uint64_t done = 128 * 1024;
    feed(done, 1 * MiB, SECOND);
    std::vector<std::string> states = line_states(out());
    ASSERT_FALSE(states.empty());
    EXPECT_LT(shown_rate(states.front()), 2.5 * MiB) << states.front();
    // Two seconds at 1 MiB/s, then one at 8 MiB/s: the line shows 8, not the mean.
    feed(done, 1 * MiB, SECOND);
    feed(done, 8 * MiB, SECOND);
    states = line_states(out());
    double last = shown_rate(states.back());
    EXPECT_GT(last, 7.0 * MiB) << states.back();
    EXPECT_LT(last, 8.5 * MiB) << states.back();
}

TEST_F(ProgressTest, NoTerminalGetsOneSummaryLineAFile) {
    fake.screen.terminal_ = false;
    for (const char* name : {"a", "b"}) {
        progress_start(name, 3 * MiB);
        std::uint64_t done = 0;
        feed(done, 1 * MiB, 3 * SECOND);
        progress_end(true);
    }
    EXPECT_EQ(out(), crlf("a  3.0 MiB in 3.0 s, 1.0 MiB/s\nb  3.0 MiB in 3.0 s, 1.0 MiB/s\n"));
}

TEST_F(ProgressTest, FailedFileEndsItsLineWithoutASummary) {
    progress_start("f", 8 * MiB);
    std::uint64_t done = 0;
    feed(done, 1 * MiB, SECOND / 2);
    progress_end(false);
    std::vector<std::string> states = line_states(out());
    ASSERT_FALSE(states.empty());
    EXPECT_TRUE(std::regex_match(states.back(), LINE)) << states.back();
    EXPECT_EQ(out().substr(out().size() - 2), "\r\n");
}

// An XMODEM send in 128-byte and in 1K blocks shows the one line of every
// protocol: a receiver that takes 20 ms for each answer.
class ProgressXmodemTest : public xmtest::TransferTest {};

TEST_F(ProgressXmodemTest, BothBlockSizesShowTheOneLine) {
    settings().progress = ProgressStyle::line;
    for (BlockChoice block : {BlockChoice::small, BlockChoice::large}) {
        SCOPED_TRACE(block == BlockChoice::small ? "128" : "1k");
        settings().block = block;
        fake.screen.reset();
        xmtest::ScriptedReceiver r(fake.line, fake.clock);
        r.latency = 20000;
        r.start(xmtest::CRC_REQUEST);
        std::string content = xmtest::varied_bytes(64 * 1024, 7, 1);
        ASSERT_EQ(send("p.bin", content), 1);
        std::size_t from = out().find("p.bin  ");
        ASSERT_NE(from, std::string::npos) << out();
        std::vector<std::string> states = line_states(out(), from - 1);
        ASSERT_GE(states.size(), 2u) << out();
        for (std::size_t i = 0; i + 1 < states.size(); ++i)
            EXPECT_TRUE(std::regex_match(states[i], LINE)) << states[i];
        EXPECT_TRUE(std::regex_match(states.back(), SUMMARY)) << states.back();
        EXPECT_EQ(states.back().substr(0, 15), "p.bin  64.0 KiB");
        EXPECT_NE(out().find(crlf("\nTransfer complete\n")), std::string::npos);
        EXPECT_EQ(out().find("<   1>"), std::string::npos);
    }
}

}  // namespace
}  // namespace zek
