// velor_floor: the least a translation can cost, for bench/run.py to measure
// velor against.
//
//   velor_floor --bytes N [--output DIR] FILE
//
// It does what every run of velor must do and nothing else: reads the whole
// specification FILE, writes the three status files into DIR (default the
// current directory) and then N bytes on standard output in one piece, N
// being the size of velor's output for FILE. The output bytes are the
// specification repeated, so that they are produced in memory as velor's
// are, and not taken from pages that are zero already. It is built and
// linked as velor is (bench/CMakeLists.txt), so the two start alike.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

namespace {

bool read_all(const char* path, std::string& text) {
  std::FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  char buffer[1 << 16];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, got);
  const bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

bool write_file(const std::string& path, const char* text) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const size_t n = std::strlen(text);
  const bool ok = std::fwrite(text, 1, n, f) == n;
  return std::fclose(f) == 0 && ok;
}

bool write_out(const char* data, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(1, data, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

int usage() {
  std::fputs("usage: velor_floor --bytes N [--output DIR] FILE\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  size_t bytes = 0;
  bool have_bytes = false;
  std::string directory = ".";
  const char* file = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--bytes" && i + 1 < argc) {
      bytes = std::strtoull(argv[++i], nullptr, 10);
      have_bytes = true;
    } else if (a == "--output" && i + 1 < argc) {
      directory = argv[++i];
    } else if (!a.empty() && a[0] == '-') {
      return usage();
    } else {
      file = argv[i];
    }
  }
  if (!file || !have_bytes) return usage();
  std::string text;
  if (!read_all(file, text)) {
    std::fprintf(stderr, "velor_floor: cannot read %s\n", file);
    return 1;
  }
  if (!write_file(directory + "/nbusers.txt", "1") ||
      !write_file(directory + "/translator_status.txt", "OK") ||
      !write_file(directory + "/statstrad.txt", "   Translation: 0.00 seconds")) {
    std::fprintf(stderr, "velor_floor: cannot write the status files in %s\n",
                 directory.c_str());
    return 1;
  }
  std::string out;
  out.reserve(bytes);
  if (text.empty()) text = "\n";
  while (out.size() < bytes) out.append(text, 0, std::min(text.size(), bytes - out.size()));
  if (!write_out(out.data(), out.size())) return 1;
  return 0;
}
