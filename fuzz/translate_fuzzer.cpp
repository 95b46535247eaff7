// libFuzzer target for a whole translation, in-process. The first byte picks
// the options and the path, the remaining bytes are the specification:
//   bit 0  --2AgentsOnly
//   bit 1  --CoarserAbstractions
//   bit 2  --prouve
//   bit 3  through the driver (run_velor on a scratch file) instead of the
//          stages called directly
//   bit 4  with bit 3: --output names a directory that does not exist
// Bytes 0..7 therefore run the eight option sets on the stages, 8..15 the
// same through the driver with a writable output directory.
//
// On the direct path (the translation run velor-explain and velor-check
// run), a run ends with a translation and its checked output text, a
// Failure or a ParserRejection; any other exception is a finding. Through the
// driver, the exit status must be 0, 255 or 2 and the status files must agree
// with it. A finding aborts, so that the fuzzer keeps the input.
#include <pthread.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "driver/driver.h"
#include "driver/translation_run.h"

namespace {

namespace fs = std::filesystem;

[[noreturn]] void broken(const std::string& what) {
  std::fprintf(stderr, "outcome check failed: %s\n", what.c_str());
  std::abort();
}

void translate_directly(std::string_view text, unsigned select) {
  velor::RunRequest request;
  request.text = text;
  request.options.two_agents_only = (select & 1u) != 0;
  request.options.coarser_abstractions = (select & 2u) != 0;
  request.mode = (select & 4u) ? velor::Mode::Proof : velor::Mode::Normal;
  const velor::TranslationRun run = velor::run_translation(request);
  if (run.ending.unexpected_exception) broken("unexpected exception: " + run.ending.text);
  if (run.ending.succeeded() && run.output.empty()) broken("a translation without its output text");
}

// A scratch directory of this process, made on first use, in memory when
// the system offers a memory file system; removed at exit.
const fs::path& scratch() {
  static const fs::path dir = [] {
    const fs::path base =
        fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    fs::path d = base / ("velor-fuzz-" + std::to_string(::getpid()));
    fs::create_directories(d / "out");
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(scratch(), ec);
    });
    return d;
  }();
  return dir;
}

std::optional<std::string> slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Checks that the files in `dir` agree with the exit status of the run.
void check_outcome(const fs::path& dir, bool writable, int status, const std::string& out) {
  const auto ok = slurp(dir / "translator_status.txt");
  const auto users = slurp(dir / "nbusers.txt");
  const auto stats = slurp(dir / "statstrad.txt");
  const auto report = slurp(dir / "VELOR_OUTPUT.txt");
  const std::string at = " (exit status " + std::to_string(status) + ")";
  switch (status) {
    case 0:
      if (!writable) broken("exit 0 without an output directory" + at);
      if (!ok || !users || !stats) broken("a status file is missing" + at);
      if (*ok == "OK") {
        static const std::regex seconds("   Translation: [0-9]+\\.[0-9][0-9] seconds");
        if (report) broken("a report beside OK" + at);
        if (users->empty() || users->find_first_not_of("0123456789") != std::string::npos)
          broken("nbusers.txt is not a number" + at);
        if (!std::regex_match(*stats, seconds)) broken("statstrad.txt" + at);
      } else if (*ok == "NO") {
        if (*users != "NO" || !stats->empty()) broken("failure status files" + at);
        if (!report || report->rfind("SUMMARY\n   INCONCLUSIVE\n", 0) != 0)
          broken("inconclusive report" + at);
      } else {
        broken("translator_status.txt is neither OK nor NO" + at);
      }
      break;
    case 255:
      if (ok || users || stats || report) broken("status files after a rejection" + at);
      if (out.empty() || out.back() != '\n') broken("rejection line" + at);
      break;
    case 2:
      if (writable) broken("exit 2 with a writable directory" + at);
      break;
    default:
      broken("unexpected exit status" + at);
  }
}

void translate_through_driver(std::string_view text, unsigned select) {
  const fs::path& dir = scratch();
  const fs::path out_dir = dir / "out";
  const bool writable = (select & 16u) == 0;
  for (const char* f :
       {"translator_status.txt", "nbusers.txt", "statstrad.txt", "VELOR_OUTPUT.txt"})
    fs::remove(out_dir / f);
  const fs::path spec = dir / "spec.if";
  {
    std::ofstream f(spec, std::ios::binary | std::ios::trunc);
    f.write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  std::vector<std::string> args{"velor"};
  if (select & 1u) args.push_back("--2AgentsOnly");
  if (select & 2u) args.push_back("--CoarserAbstractions");
  if (select & 4u) args.push_back("--prouve");
  args.push_back("--output");
  args.push_back(writable ? out_dir.string() : (dir / "missing").string());
  args.push_back(spec.string());
  std::ostringstream out, err;
  const int status = velor::run_velor(args, out, err);
  check_outcome(out_dir, writable, status, out.str());
}

// Runs `body` on a thread with the stack the driver gives a translation
// (512 MiB), so that deep terms meet the same stack as in the product.
template <class F>
void on_large_stack(F body) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, size_t{512} << 20);
  pthread_t thread;
  auto run = [](void* p) -> void* {
    (*static_cast<F*>(p))();
    return nullptr;
  };
  if (pthread_create(&thread, &attr, run, &body) != 0) {
    body();
  } else {
    pthread_join(thread, nullptr);
  }
  pthread_attr_destroy(&attr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const unsigned select = data[0];
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  if (select & 8u) {
    translate_through_driver(text, select);
  } else {
    on_large_stack([&] { translate_directly(text, select); });
  }
  return 0;
}
