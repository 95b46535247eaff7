/*
 * Sends text to a descriptor with write(2), going on after short, interrupted and would-block
 * writes, and keeps the errno of a write that cannot go on. A DescriptorBuf gathers small pieces
 * in its buffer and remembers the first failure, so that a caller can write on and ask once at the
 * end, through finish_text_output. RunStreams uses the same write loop without a stream while no
 * output stream is given or made; once there is one, text must go through it, or it would overtake
 * what that stream still buffers.
 */
#include "driver/text_output.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/failure.h"

namespace velor {

namespace {

// Writes all of `data` on `fd`; returns 0, or errno of the write that failed.
int write_fully(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        // A descriptor left non-blocking by whoever opened it: wait until
        // it takes more.
        struct pollfd ready = {fd, POLLOUT, 0};
        if (::poll(&ready, 1, -1) >= 0 || errno == EINTR) continue;
      }
      return errno;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return 0;
}

// Closes a duplicate of `fd` (some file systems report a failed write-back
// only when a descriptor is closed); returns 0, or errno of the close.
int close_duplicate(int fd) {
  const int copy = ::dup(fd);
  if (copy >= 0 && ::close(copy) != 0 && errno != EINTR) return errno;
  return 0;
}

}  // namespace

DescriptorBuf::DescriptorBuf(int fd) : fd_(fd) { setp(buffer_, buffer_ + kBuffer); }

bool DescriptorBuf::write_all(const char* data, size_t size) {
  if (error_ != 0) return false;
  error_ = write_fully(fd_, data, size);
  return error_ == 0;
}

bool DescriptorBuf::drain() {
  const size_t size = static_cast<size_t>(pptr() - pbase());
  // The buffer is emptied before the write is known to succeed: after a failure the old text is
  // dropped and there is room again. The size has to be taken first, as setp moves pptr back to
  // the start.
  setp(buffer_, buffer_ + kBuffer);
  return write_all(buffer_, size);
}

DescriptorBuf::int_type DescriptorBuf::overflow(int_type c) {
  if (!drain()) return traits_type::eof();
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  *pptr() = traits_type::to_char_type(c);
  pbump(1);
  return c;
}

std::streamsize DescriptorBuf::xsputn(const char* s, std::streamsize n) {
  const auto size = static_cast<size_t>(n);
  // With 10 bytes free, 10 are copied and 11 are not: the buffered text then goes out first, to
  // keep the order, and the new text follows straight from the caller's memory.
  if (size <= static_cast<size_t>(epptr() - pptr())) {
    std::memcpy(pptr(), s, size);
    pbump(static_cast<int>(n));
    return n;
  }
  if (!drain() || !write_all(s, size)) return 0;
  return n;
}

int DescriptorBuf::sync() { return drain() ? 0 : -1; }

bool DescriptorBuf::finish() {
  if (!drain()) return false;
  error_ = close_duplicate(fd_);
  return error_ == 0;
}

void finish_text_output(std::ostream& out) {
  // finish is asked even after a failed flush, because the buffer has the errno while the stream
  // has just a failed state.
  out.flush();
  if (auto* buf = dynamic_cast<DescriptorBuf*>(out.rdbuf())) {
    if (!buf->finish()) throw Failure(FailureKind::OutputNotWritten, std::strerror(buf->error()));
  }
  if (!out) throw Failure(FailureKind::OutputNotWritten, "write error");
}

std::ostream& RunStreams::out() {
  if (given_out_) return *given_out_;
  if (!out_) out_ = std::make_unique<DescriptorStream>(STDOUT_FILENO);
  return *out_;
}

std::ostream& RunStreams::err() {
  if (given_err_) return *given_err_;
  if (!err_) {
    err_ = std::make_unique<DescriptorStream>(STDERR_FILENO);
    err_->setf(std::ios::unitbuf);
  }
  return *err_;
}

void RunStreams::write_text(std::string_view text) {
  if (given_out_ || out_) {
    std::ostream& o = out();
    o.write(text.data(), static_cast<std::streamsize>(text.size()));
    finish_text_output(o);
    return;
  }
  int error = write_fully(STDOUT_FILENO, text.data(), text.size());
  if (error == 0) error = close_duplicate(STDOUT_FILENO);
  if (error != 0) throw Failure(FailureKind::OutputNotWritten, std::strerror(error));
}

void RunStreams::write_line(std::string_view text) {
  if (given_out_ || out_) {
    std::ostream& o = out();
    o.write(text.data(), static_cast<std::streamsize>(text.size()));
    o.flush();
    return;
  }
  write_fully(STDOUT_FILENO, text.data(), text.size());
}

void RunStreams::flush_err() {
  // err() is not used here, since it would make the stream just to flush it.
  if (given_err_) given_err_->flush();
  if (err_) err_->flush();
}

}  // namespace velor
