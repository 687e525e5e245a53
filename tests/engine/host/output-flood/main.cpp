// Writes <count> lines "line <i> xxx...x end" (1 KiB each, i from 0) to standard output in large
// writes, as fast as the pipe takes them, then exits 0 (1 when a write fails).
//
//     corvalune-test-output-flood <count>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace {

bool writeAll(const std::string& bytes)
{
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t count = ::write(STDOUT_FILENO, bytes.data() + written, bytes.size() - written);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return false;
        }
        written += std::size_t(count);
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const long count = argc > 1 ? std::atol(argv[1]) : 0;
    const std::string padding(1000, 'x');
    std::string buffer;
    buffer.reserve(2 * 1024 * 1024);
    for (long i = 0; i < count; ++i) {
        buffer += "line " + std::to_string(i) + ' ' + padding + " end\n";
        if (buffer.size() >= 1024 * 1024) {
            if (!writeAll(buffer)) {
                return 1;
            }
            buffer.clear();
        }
    }
    return writeAll(buffer) ? 0 : 1;
}
