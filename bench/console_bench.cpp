// The cost of printing a long text through the console layer: every character
// passes the key check and the output hook, and the screen takes them in
// large writes, not one system call per character.
#include <benchmark/benchmark.h>

#include <string>

#include "console/output.h"
#include "platform/platform.h"

namespace {

class CountingScreen : public zek::Screen {
  public:
    void write(zek::Stream, const char*, std::size_t size) override { bytes += size; }
    void flush() override {}
    void clear() override {}
    std::size_t bytes = 0;
};

class NoKeys : public zek::Keyboard {
  public:
    int read_key() override { return zek::KEY_NONE; }
};

void BM_PrintOneMegabyte(benchmark::State& state) {
    CountingScreen screen;
    NoKeys keys;
    zek::install_screen(&screen);
    zek::install_keyboard(&keys);
    std::string line(79, 'x');
    line += '\n';
    std::string text;
    while (text.size() < (1u << 20)) text += line;
    for (auto _ : state) zek::con_puts(text.c_str());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    zek::install_screen(nullptr);
    zek::install_keyboard(nullptr);
}
BENCHMARK(BM_PrintOneMegabyte)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
