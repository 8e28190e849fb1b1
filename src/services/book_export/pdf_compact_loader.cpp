#include <dlfcn.h>

#include <cstdio>
#include <mutex>
#include <system_error>

#include "services/book_export/pdf_compact.h"

namespace fs = std::filesystem;

namespace qv {
namespace {

// The module where a PDF export finds it: beside the running program (an
// application moved elsewhere takes it along), else the build's own copy.
fs::path module_path() {
  std::error_code ec;
  fs::path beside = fs::read_symlink("/proc/self/exe", ec).parent_path() / kPdfCompactModule;
  if (!ec && fs::exists(beside, ec)) return beside;
  return QV_PDF_COMPACT_MODULE_BUILT;
}

}  // namespace

PdfCompactModule load_pdf_compact_module(const fs::path& path) {
  PdfCompactModule module;
  void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    const char* why = dlerror();
    module.error = "the PDF compactor " + path.string() +
                   " could not be loaded: " + (why ? why : "unknown error");
    return module;
  }
  module.compact = reinterpret_cast<PdfCompactFn>(dlsym(lib, "qv_compact_printed_pdf"));
  if (!module.compact) {
    module.error = "the PDF compactor " + path.string() + " lacks qv_compact_printed_pdf";
    dlclose(lib);
  }
  return module;
}

bool compact_printed_pdf(const fs::path& in, const fs::path& out, std::string_view written) {
  static PdfCompactModule module;
  static std::once_flag once;
  std::call_once(once, [] {
    module = load_pdf_compact_module(module_path());
    // The export goes on with the fonts as printed: a larger file, not a
    // failed one.
    if (!module.compact) std::fprintf(stderr, "[Quorvelant] %s\n", module.error.c_str());
  });
  return module.compact && module.compact(in.c_str(), out.c_str(), written.data(), written.size());
}

}  // namespace qv
