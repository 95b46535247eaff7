/*
 * Fans checks out to forked children and gathers each result through a pipe. A child runs the
 * caller's check, packs the result as length-prefixed fields and exits; the parent polls the
 * pipes, appends bytes until end of file, reaps the child and unpacks them. Bytes that do not
 * unpack completely are replaced by a row telling how the process ended. Outcomes stay indexed by
 * input position, so completion order does not affect the reports, and the exit status, table and
 * JSON are computed from that finished list.
 */
#include "check/library_runner.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <iomanip>
#include <sstream>
#include <thread>

#include "check/report.h"

namespace velor::check {

namespace fs = std::filesystem;

namespace {

// The child's result on its pipe: the status, then each field as its
// length in decimal, a line feed and its bytes.
void put_field(std::string* to, const std::string& s) {
  *to += std::to_string(s.size());
  *to += '\n';
  *to += s;
}

// Reads the field at `*at` and moves `*at` past it; on failure both outputs are left unchanged.
// For the seven bytes of "5", a line feed and "hello", nl is 1, n is 5, and `*at` ends at 7. The
// payload is taken by length, so it may itself hold line feeds.
bool get_field(const std::string& from, size_t* at, std::string* s) {
  const size_t nl = from.find('\n', *at);
  if (nl == std::string::npos) return false;
  size_t n = 0;
  for (size_t k = *at; k < nl; ++k) {
    if (from[k] < '0' || from[k] > '9') return false;
    n = n * 10 + static_cast<size_t>(from[k] - '0');
  }
  // nl is a valid index, so the subtraction cannot wrap; a length beyond the received bytes means
  // the result was cut short.
  if (n > from.size() - nl - 1) return false;
  *s = from.substr(nl + 1, n);
  *at = nl + 1 + n;
  return true;
}

// The field order here is the format: decode must read the same sequence, so a change to
// SummaryRow or TraceEvent has to be made in both. Each list is preceded by its element count,
// itself a field.
std::string encode(int status, const std::string& out, const std::string& err,
                   const std::vector<SummaryRow>& rows) {
  std::string r;
  put_field(&r, std::to_string(status));
  put_field(&r, out);
  put_field(&r, err);
  put_field(&r, std::to_string(rows.size()));
  for (const SummaryRow& row : rows) {
    put_field(&r, row.secret);
    put_field(&r, row.verdict);
    put_field(&r, std::to_string(row.trace.size()));
    for (const TraceEvent& e : row.trace) {
      put_field(&r, e.deduction ? "1" : "0");
      for (const std::string* t : {&e.from, &e.to, &e.message, &e.rule, &e.where}) put_field(&r, *t);
    }
    put_field(&r, std::to_string(row.notes.size()));
    for (const std::string& note : row.notes) put_field(&r, note);
  }
  return r;
}

// Empty input fails at the first field, which is how a child that died before writing is noticed.
// On failure `o` may already hold the output, messages and some complete rows.
bool decode(const std::string& bytes, FileOutcome* o) {
  size_t at = 0;
  std::string status, count;
  if (!get_field(bytes, &at, &status) || !get_field(bytes, &at, &o->out) ||
      !get_field(bytes, &at, &o->err) || !get_field(bytes, &at, &count)) {
    return false;
  }
  o->status = std::atoi(status.c_str());
  const size_t n = static_cast<size_t>(std::atol(count.c_str()));
  // A count larger than the data ends in a failed get_field, not in a loop over absent rows.
  for (size_t k = 0; k < n; ++k) {
    SummaryRow row;
    std::string events;
    if (!get_field(bytes, &at, &row.secret) || !get_field(bytes, &at, &row.verdict) ||
        !get_field(bytes, &at, &events)) {
      return false;
    }
    const size_t m = static_cast<size_t>(std::atol(events.c_str()));
    for (size_t j = 0; j < m; ++j) {
      TraceEvent e;
      std::string deduction;
      if (!get_field(bytes, &at, &deduction)) return false;
      e.deduction = deduction == "1";
      for (std::string* t : {&e.from, &e.to, &e.message, &e.rule, &e.where}) {
        if (!get_field(bytes, &at, t)) return false;
      }
      row.trace.push_back(std::move(e));
    }
    std::string notes;
    if (!get_field(bytes, &at, &notes)) return false;
    const size_t l = static_cast<size_t>(std::atol(notes.c_str()));
    for (size_t j = 0; j < l; ++j) {
      std::string note;
      if (!get_field(bytes, &at, &note)) return false;
      row.notes.push_back(std::move(note));
    }
    o->rows.push_back(std::move(row));
  }
  // Bytes left over after the last counted row also make the result invalid.
  return at == bytes.size();
}

// A pipe may accept only part of a large result, so the rest is offered again. An error just ends
// the writing: the parent then receives a truncated result, which decode rejects.
void write_all(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// The child: the check of one file, its result written on `fd`.
[[noreturn]] void child(const std::string& file, const FileCheck& check, int fd) {
  std::ostringstream out, err;
  std::vector<SummaryRow> rows;
  // Stays 3 when the check throws, because the assignment below then does not take place.
  int status = 3;
  try {
    status = check(file, out, err, &rows);
  } catch (const std::exception& e) {
    err << "velor-check: " << file << ": " << e.what() << "\n";
    // Rows added before the exception are dropped, while the output and messages written so far
    // are still sent.
    rows = {{"-", "failed"}};
  }
  // The check's status travels inside the result; the process itself exits with 0 once this has
  // returned.
  write_all(fd, encode(status, out.str(), err.str(), rows));
  ::close(fd);
  ::_exit(0);
}

// A started child that has not been reaped. `index` is its place in both `files` and `outcomes`;
// `fd` is the parent's read end, open for as long as the entry is in the list.
struct Running {
  size_t index = 0;
  pid_t pid = -1;
  int fd = -1;
  std::string bytes;
  std::chrono::steady_clock::time_point start;
};

// What a child that gave no result says about itself.
void ended_without_result(int wait_status, FileOutcome* o) {
  o->status = 3;
  std::string how;
  if (WIFSIGNALED(wait_status)) {
    const int sig = WTERMSIG(wait_status);
    how = std::string("killed by signal ") + std::to_string(sig) + " (" + strsignal(sig) + ")";
  } else {
    how = "ended with status " + std::to_string(WEXITSTATUS(wait_status)) + " without a result";
  }
  // Appended, so messages that decode had already recovered are kept; the rows are replaced, since
  // they may be incomplete.
  o->err += "velor-check: " + o->file + ": the check " + how + "\n";
  o->rows = {{"-", how}};
}

std::string seconds_text(double s) {
  std::ostringstream t;
  t << std::fixed << std::setprecision(2) << s << " s";
  return t.str();
}

}  // namespace

std::vector<std::string> library_files(const std::vector<std::string>& arguments,
                                       std::vector<std::string>* empty_directories) {
  std::vector<std::string> files;
  for (const std::string& a : arguments) {
    std::error_code ec;
    // A path that does not exist is not a directory either, so it is passed on and left for the
    // check to deal with.
    if (a == "-" || !fs::is_directory(a, ec)) {
      files.push_back(a);
      continue;
    }
    std::vector<std::string> inside;
    for (fs::directory_iterator it(a, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code e2;
      // The separate error code keeps a failed query on one entry from ending the loop, whose
      // condition tests `ec`.
      if (it->path().extension() == ".if" && it->is_regular_file(e2)) {
        inside.push_back((fs::path(a) / it->path().filename()).string());
      }
    }
    // Directory iteration has no specified order; sorting makes the runs repeatable.
    std::sort(inside.begin(), inside.end());
    if (inside.empty()) empty_directories->push_back(a);
    files.insert(files.end(), inside.begin(), inside.end());
  }
  return files;
}

std::vector<FileOutcome> check_files(const std::vector<std::string>& files, size_t jobs,
                                     const FileCheck& check,
                                     const std::function<void(const FileOutcome&)>& ready) {
  // hardware_concurrency may return 0, and with no job allowed the loop below would start nothing
  // and not end.
  if (jobs == 0) jobs = std::max(1u, std::thread::hardware_concurrency());
  std::vector<FileOutcome> outcomes(files.size());
  for (size_t k = 0; k < files.size(); ++k) outcomes[k].file = files[k];
  std::vector<Running> running;
  std::vector<bool> done(files.size(), false);
  size_t next = 0, shown = 0;
  // Reports the longest finished prefix. If file 2 ends first it waits; once 0 ends, 0 is shown,
  // and when 1 ends, 1 and 2 follow in the same call.
  auto show = [&] {
    while (shown < files.size() && done[shown]) {
      if (ready) ready(outcomes[shown]);
      ++shown;
    }
  };
  // A file whose check cannot be started (no pipe, no process) gets that
  // as its outcome.
  auto not_started = [&]() {
    outcomes[next].status = 3;
    outcomes[next].err =
        "velor-check: cannot start the check of " + files[next] + ": " + std::strerror(errno) + "\n";
    outcomes[next].rows = {{"-", "not started"}};
    done[next] = true;
    ++next;
    // Needed here because the main loop skips its own call when no child is running.
    show();
  };
  while (next < files.size() || !running.empty()) {
    while (next < files.size() && running.size() < jobs) {
      int p[2];
      if (::pipe(p) != 0) {
        not_started();
        continue;
      }
      Running r;
      r.index = next;
      r.start = std::chrono::steady_clock::now();
      r.pid = ::fork();
      if (r.pid == 0) {
        ::close(p[0]);
        // Fork copies the read ends of the other children's pipes; this child has no use for them.
        for (const Running& other : running) ::close(other.fd);
        child(files[next], check, p[1]);
      }
      ::close(p[1]);
      if (r.pid < 0) {
        // close may overwrite errno, which not_started turns into the message.
        const int why = errno;
        ::close(p[0]);
        errno = why;
        not_started();
        continue;
      }
      r.fd = p[0];
      running.push_back(std::move(r));
      ++next;
    }
    // Reached when every remaining start failed; poll with no descriptors and no timeout would
    // block forever.
    if (running.empty()) continue;
    std::vector<pollfd> fds;
    for (const Running& r : running) fds.push_back(pollfd{r.fd, POLLIN, 0});
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // Going backwards keeps `fds[k]` and `running[k]` matched: erasing entry k shifts only entries
    // already visited.
    for (size_t k = running.size(); k-- > 0;) {
      if (fds[k].revents == 0) continue;
      Running& r = running[k];
      char buffer[1 << 16];
      // One read per wake-up, so the children take turns. Waiting comes only after end of file: a
      // child with more output than the pipe holds cannot exit until the parent has drained it.
      const ssize_t n = ::read(r.fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n > 0) {
        r.bytes.append(buffer, static_cast<size_t>(n));
        continue;
      }
      // The end of the child's result: collect the child.
      ::close(r.fd);
      int wait_status = 0;
      while (::waitpid(r.pid, &wait_status, 0) < 0 && errno == EINTR) {
      }
      FileOutcome& o = outcomes[r.index];
      o.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - r.start).count();
      if (!decode(r.bytes, &o)) ended_without_result(wait_status, &o);
      done[r.index] = true;
      running.erase(running.begin() + static_cast<std::ptrdiff_t>(k));
    }
    show();
  }
  return outcomes;
}

// Statuses 0 and 2 give 3, 2 and 2 give 2, 1 and 2 give 1. An empty list gives 0, because
// `all_unreadable` starts false for it.
int library_status(const std::vector<FileOutcome>& outcomes) {
  bool attack = false, failure = false, all_unreadable = !outcomes.empty();
  for (const FileOutcome& o : outcomes) {
    attack = attack || o.status == 1;
    failure = failure || o.status == 2 || o.status == 3;
    all_unreadable = all_unreadable && o.status == 2;
  }
  if (attack) return 1;
  if (all_unreadable) return 2;
  return failure ? 3 : 0;
}

std::string summary_table(const std::vector<FileOutcome>& outcomes) {
  // The starting widths are the lengths of the headings "file", "secret" and "verdict".
  size_t file_width = 4, secret_width = 6, verdict_width = 7;
  for (const FileOutcome& o : outcomes) {
    file_width = std::max(file_width, o.file.size());
    for (const SummaryRow& r : o.rows) {
      secret_width = std::max(secret_width, r.secret.size());
      verdict_width = std::max(verdict_width, r.verdict.size());
    }
  }
  // The min keeps the unsigned subtraction from wrapping when the text is wider than the column.
  auto pad = [](const std::string& s, size_t w) { return s + std::string(w - std::min(w, s.size()), ' '); };
  std::string t = pad("file", file_width) + "  " + pad("secret", secret_width) + "  " +
                  pad("verdict", verdict_width) + "  time\n";
  double total = 0;
  for (const FileOutcome& o : outcomes) {
    // Sums the time of each process, so with several jobs the total can exceed the time that
    // really passed.
    total += o.seconds;
    const std::vector<SummaryRow> rows = o.rows.empty() ? std::vector<SummaryRow>{{"-", "no secret"}}
                                                        : o.rows;
    for (size_t k = 0; k < rows.size(); ++k) {
      // File name and time appear only on a file's first row; the padding this leaves at the end
      // of later rows is trimmed.
      t += pad(k == 0 ? o.file : "", file_width) + "  " + pad(rows[k].secret, secret_width) + "  " +
           pad(rows[k].verdict, verdict_width) + "  " + (k == 0 ? seconds_text(o.seconds) : "");
      while (!t.empty() && t.back() == ' ') t.pop_back();
      t += "\n";
    }
  }
  t += std::to_string(outcomes.size()) + (outcomes.size() == 1 ? " file" : " files") + ", " +
       seconds_text(total) + " of checking; exit status " + std::to_string(library_status(outcomes)) +
       "\n";
  return t;
}

std::string library_json(const std::vector<FileOutcome>& outcomes) {
  std::string j = "{\"files\":[";
  for (size_t k = 0; k < outcomes.size(); ++k) {
    const FileOutcome& o = outcomes[k];
    std::string account = o.out;
    while (!account.empty() && (account.back() == '\n' || account.back() == ' ')) account.pop_back();
    // The account is inserted unquoted, so it must look like a one-line object: first character a
    // brace, no inner line feed. This is a test of shape, not a parse; anything else becomes null.
    const bool object = !account.empty() && account.front() == '{' &&
                        account.find('\n') == std::string::npos;
    std::ostringstream secs;
    secs << std::fixed << std::setprecision(3) << o.seconds;
    j += std::string(k ? "," : "") + "{\"file\":" + json_string(o.file) +
         ",\"status\":" + std::to_string(o.status) + ",\"seconds\":" + secs.str() +
         ",\"account\":" + (object ? account : std::string("null")) +
         ",\"messages\":" + json_string(o.err) + ",\"summary\":[";
    for (size_t r = 0; r < o.rows.size(); ++r) {
      j += std::string(r ? "," : "") + "{\"secret\":" + json_string(o.rows[r].secret) +
           ",\"verdict\":" + json_string(o.rows[r].verdict) + "}";
    }
    j += "]}";
  }
  return j + "],\"status\":" + std::to_string(library_status(outcomes)) + "}\n";
}

}  // namespace velor::check
