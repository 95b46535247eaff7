/*
 * Runs a callable and turns the exception it throws into a plain value, so that callers can branch
 * on kind instead of catching. Handlers are tried from top to bottom, which makes their order part
 * of the logic.
 */
#include "driver/run_ending.h"

#include <exception>
#include <new>

namespace velor {

RunEnding run_to_ending(const std::function<void()>& body) {
  RunEnding e;
  try {
    body();
  } catch (const SyntaxError& s) {
    e.kind = RunEnding::Kind::SyntaxError;
    e.failure = s.kind();
    e.text = s.text();
    e.line = s.line();
    e.column = s.column();
    e.token = s.token();
    e.expected = s.expected();
  } catch (const ParserRejection& r) {
    e.kind = RunEnding::Kind::Rejection;
    e.rejection = r.message();
  } catch (const IllFormedOutputFailure& f) {
    e.kind = RunEnding::Kind::Failure;
    e.failure = f.kind();
    e.text = f.text();
    e.ill_formed = f.detail();
  } catch (const Failure& f) {
    e.kind = RunEnding::Kind::Failure;
    e.failure = f.kind();
    e.text = f.text();
  } catch (const std::bad_alloc&) {
    // bad_alloc is itself a std::exception, so this handler has to precede the general one, or a
    // memory shortage would be filed as Generic. The text stays empty.
    e.kind = RunEnding::Kind::Failure;
    e.failure = FailureKind::OutOfMemory;
  } catch (const std::exception& x) {
    // A status file that cannot be written on the success path, or any
    // other unexpected failure: the catch-all row.
    e.kind = RunEnding::Kind::Failure;
    e.failure = FailureKind::Generic;
    e.text = x.what();
    e.unexpected_exception = true;
  }
  return e;
}

}  // namespace velor
