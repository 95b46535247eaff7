// Standard output of a run, with every write checked: the completion-tool
// text is the run's result, so a write that fails (a full disk, a closed
// descriptor or pipe, a file-size limit) must end the run as a failure, not
// pass unseen.
#ifndef VELOR_DRIVER_TEXT_OUTPUT_H_
#define VELOR_DRIVER_TEXT_OUTPUT_H_

#include <memory>
#include <ostream>
#include <streambuf>
#include <string_view>

namespace velor {

// A stream buffer over a file descriptor, written with write(2). The first
// write that fails is remembered, and everything after it is dropped.
class DescriptorBuf : public std::streambuf {
 public:
  explicit DescriptorBuf(int fd);
  DescriptorBuf(const DescriptorBuf&) = delete;
  DescriptorBuf& operator=(const DescriptorBuf&) = delete;

  // errno of the first failed write or close; 0 while all succeeded.
  int error() const { return error_; }

  // Writes out what is buffered, then closes a duplicate of the descriptor
  // (some file systems report a failed write-back only when a descriptor is
  // closed; the descriptor itself stays open). Returns error() == 0.
  bool finish();

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int sync() override;

 private:
  static constexpr size_t kBuffer = size_t{1} << 16;
  bool drain();
  bool write_all(const char* data, size_t size);

  int fd_;
  int error_ = 0;
  char buffer_[kBuffer];
};

// An output stream over a DescriptorBuf.
class DescriptorStream : public std::ostream {
 public:
  explicit DescriptorStream(int fd) : std::ostream(nullptr), buf_(fd) { rdbuf(&buf_); }

 private:
  DescriptorBuf buf_;
};

// Flushes `out` and checks that everything written to it arrived (for a
// DescriptorBuf, including the close check). Throws a Failure of kind
// OutputNotWritten carrying the system's reason ("write error" for a stream
// that gives none).
void finish_text_output(std::ostream& out);

// The standard output and standard error of a run. Given streams are used as
// they are; otherwise each is a DescriptorStream on descriptor 1 or 2 (the
// error stream unit-buffered), made when it is first asked for, so that a
// run that writes no diagnostic makes no stream at all (the set-up of a
// stream's locale would cost a short run a tenth of its time). The texts
// written whole go straight on the descriptor while its stream is not made.
class RunStreams {
 public:
  RunStreams() = default;
  RunStreams(std::ostream& out, std::ostream& err) : given_out_(&out), given_err_(&err) {}
  RunStreams(const RunStreams&) = delete;
  RunStreams& operator=(const RunStreams&) = delete;

  std::ostream& out();
  std::ostream& err();

  // Writes `text` on standard output and checks that all of it arrived, as
  // out() << text then finish_text_output(out()) would.
  void write_text(std::string_view text);
  // Writes `text` on standard output and flushes; a failure to write is
  // not reported (as for the stream, which keeps it to itself).
  void write_line(std::string_view text);
  // Flushes the error stream when it is made.
  void flush_err();

 private:
  std::ostream* given_out_ = nullptr;
  std::ostream* given_err_ = nullptr;
  std::unique_ptr<DescriptorStream> out_, err_;
};

}  // namespace velor

#endif  // VELOR_DRIVER_TEXT_OUTPUT_H_
