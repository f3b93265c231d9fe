// What the built program carries: the C++ runtime is linked in (only what is
// used), and no part of it that brings iostreams and locales along; those
// came in twice by a single stream or path, and cost the program half a
// megabyte of memory at the prompt. The sanitizer build links the runtime
// as a shared library, where the check does not apply.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

std::string output_of(const std::string& command) {
    std::string text;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return text;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) text.append(buf, n);
    pclose(p);
    return text;
}

TEST(FootprintE2E, NoIostreamsOrLocalesLinkedIn) {
    const std::string program = std::string("'") + ZEK_BINARY + "'";
    if (output_of("ldd " + program).find("libstdc++") != std::string::npos)
        GTEST_SKIP() << "the C++ runtime is a shared library in this build";
    const std::string symbols = output_of("nm -C --defined-only " + program);
    ASSERT_NE(symbols.find("zek::"), std::string::npos) << "no symbols read";
    for (const char* part : {"std::ios_base::Init", "std::locale::classic", "std::filesystem::"})
        EXPECT_EQ(symbols.find(part), std::string::npos) << part << " is linked in";
}

}  // namespace
