/*
 * Collects stream text in a fixed buffer and hands it to a descriptor, keeping the first error so
 * that a lost write is noticed at the end. Small pieces are copied into the buffer; a full buffer,
 * a large piece or a flush goes through drain() to write_all(). finish_text_output() must come
 * last, since errors become a Failure only there.
 */
#include "driver/text_output.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/failure.h"

namespace velor {

DescriptorBuf::DescriptorBuf(int fd) : fd_(fd) { setp(buffer_, buffer_ + kBuffer); }

bool DescriptorBuf::write_all(const char* data, size_t size) {
  if (error_ != 0) return false;
  while (size > 0) {
    const ssize_t n = ::write(fd_, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        // A descriptor left non-blocking by whoever opened it: wait until
        // it takes more.
        struct pollfd ready = {fd_, POLLOUT, 0};
        if (::poll(&ready, 1, -1) >= 0 || errno == EINTR) continue;
      }
      error_ = errno;
      return false;
    }
    // write() may take only a part: if 300 of 1000 bytes go, the loop goes on with the other 700.
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool DescriptorBuf::drain() {
  const size_t size = static_cast<size_t>(pptr() - pbase());
  // The buffer counts as empty before the write, so text that fails to go out is not tried again.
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
  if (size <= static_cast<size_t>(epptr() - pptr())) {
    std::memcpy(pptr(), s, size);
    pbump(static_cast<int>(n));
    return n;
  }
  // A piece larger than the free space bypasses the buffer, but what is buffered goes first to
  // keep the order.
  if (!drain() || !write_all(s, size)) return 0;
  return n;
}

int DescriptorBuf::sync() { return drain() ? 0 : -1; }

bool DescriptorBuf::finish() {
  if (!drain()) return false;
  const int copy = ::dup(fd_);
  if (copy >= 0 && ::close(copy) != 0 && errno != EINTR) error_ = errno;
  return error_ == 0;
}

void finish_text_output(std::ostream& out) {
  out.flush();
  if (auto* buf = dynamic_cast<DescriptorBuf*>(out.rdbuf())) {
    if (!buf->finish()) throw Failure(FailureKind::OutputNotWritten, std::strerror(buf->error()));
  }
  if (!out) throw Failure(FailureKind::OutputNotWritten, "write error");
}

}  // namespace velor
