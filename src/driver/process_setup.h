// What the velor process sets up before a run, for the run's output to be
// checked: standard descriptors that cannot be confused with the run's own
// files, and write failures that surface as errors rather than signals.
#ifndef VELOR_DRIVER_PROCESS_SETUP_H_
#define VELOR_DRIVER_PROCESS_SETUP_H_

namespace velor {

// 1. A standard descriptor (0, 1 or 2) that is closed is opened on
//    /dev/null: descriptor 1 for reading only, so that writing the text
//    there fails with EBADF as on the closed descriptor; 0 for writing only,
//    so that reading it fails likewise; 2 for writing, so that diagnostics
//    vanish. Without this, a file the run opens (its specification, a status
//    file, the directory lock) would take the number and receive the text.
// 2. SIGPIPE and SIGXFSZ are ignored: a write to a pipe without a reader or
//    past the file-size limit fails with EPIPE or EFBIG instead of ending
//    the process.
// Called once, from main, before anything is written or opened.
void prepare_process();

}  // namespace velor

#endif  // VELOR_DRIVER_PROCESS_SETUP_H_
