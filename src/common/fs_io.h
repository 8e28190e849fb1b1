// Whole-file reads and the one atomic writer every store of the host uses.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace qv {

// Reads a file whole. Fails with AppError::Io.
std::string read_file_bytes(const std::filesystem::path& path);

// Reads a file whole as UTF-8 text. Fails with AppError::Io, whose detail is
// "stream did not contain valid UTF-8" for bytes that are not UTF-8.
std::string read_file_utf8(const std::filesystem::path& path);

// Replaces the file's content atomically: the bytes go to a temporary file in
// the same folder, are flushed to disk, and the temporary file is renamed over
// the target (then the folder is synced). A crash never leaves a half-written
// target. The folder must exist. `mode` applies to a newly created file; an
// existing file keeps its permission bits. Fails with AppError::Io.
void write_file_atomic(const std::filesystem::path& path, std::string_view bytes,
                       unsigned mode = 0644);

}  // namespace qv
