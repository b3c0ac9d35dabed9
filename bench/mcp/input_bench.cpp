// How fast the server takes lines off its standard input: a pipe fed by another
// thread, read the way the server reads it.
#include "quorvane-mcp/line_reader.h"

#include <benchmark/benchmark.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <thread>

#include <unistd.h>

namespace {

using quorvane::mcp::LineReader;

void writeAll(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return;
        done += static_cast<std::size_t>(n);
    }
}

// 16 MiB in lines of the given length, then the next line is found.
void BM_ReadLines(benchmark::State& state) {
    const std::size_t lineLength = static_cast<std::size_t>(state.range(0));
    const std::size_t total = std::size_t(16) << 20;
    std::string input;
    input.reserve(total + lineLength + 1);
    while (input.size() < total) input += std::string(lineLength, 'x') + "\n";
    for (auto _ : state) {
        int fds[2];
        if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
        std::thread writer([&, fd = fds[1]] {
            writeAll(fd, input);
            ::close(fd);
        });
        LineReader reader(fds[0]);
        std::string line;
        std::size_t lines = 0;
        while (reader.next(line) != LineReader::Status::end) ++lines;
        benchmark::DoNotOptimize(lines);
        writer.join();
        ::close(fds[0]);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}
BENCHMARK(BM_ReadLines)->Arg(100)->Arg(64 << 10)->Arg(4 << 20)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
