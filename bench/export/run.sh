#!/usr/bin/env bash
# Exports a generated 100,000-word book with our EPUB and PDF exports and with
# the reference tools of the same run: pandoc (Markdown to EPUB) and headless
# Chromium printing the same HTML document to PDF. Prints times, sizes and the
# ratios (targets: EPUB at most 0.2 of pandoc's time; PDF at most 1.5 of
# Chromium's time and 2 of its size).
#
#   bash bench/export/run.sh [runs]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
runs="${1:-5}"

# shellcheck source=../common.sh
source "$root/bench/common.sh"
bench_in_xvfb "${BASH_SOURCE[0]}" "$@"

build="${QV_BENCH_BUILD:-$root/build/bench}"
bench_build_app "$root" "$build" bench_export
bench="$build/bench/export/bench_export"

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
export HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/config" XDG_DATA_HOME="$tmp/data" XDG_CACHE_HOME="$tmp/cache"
mkdir -p "$HOME"
export NO_AT_BRIDGE=1
book="$XDG_DATA_HOME/Quorvelant/books/bench/inside-the-runtime"
python3 "$here/gen_book.py" "$book" "${QV_BENCH_WORDS:-100000}"
echo "book: $(wc -w <"$book/full-book.md") words"

# The same document for Chromium that our print view prints.
"$bench" html "$book" "$tmp/book.html"

epub_ours="$bench epub $book $tmp/out-epub"
epub_ref="pandoc -f gfm -t epub3 --metadata title=Inside -o $tmp/pandoc.epub $book/full-book.md"
pdf_ours="$bench pdf $book $tmp/out-pdf"
pdf_ref="chromium --headless --no-sandbox --disable-gpu --no-pdf-header-footer --print-to-pdf=$tmp/chromium.pdf file://$tmp/book.html"

hyperfine --warmup 1 --runs "$runs" --export-json "$tmp/epub.json" -N "$epub_ours" "$epub_ref" >/dev/null
hyperfine --warmup 1 --runs "$runs" --export-json "$tmp/pdf.json" -N "$pdf_ours" "$pdf_ref" >/dev/null

ours_epub="$(ls -t "$tmp"/out-epub/*.epub | head -1)"
ours_pdf="$(ls -t "$tmp"/out-pdf/*.pdf | head -1)"
echo "pages: ours $(pdfinfo "$ours_pdf" | awk '/^Pages/ {print $2}'), chromium $(pdfinfo "$tmp/chromium.pdf" | awk '/^Pages/ {print $2}')"
python3 - "$tmp" "$ours_epub" "$ours_pdf" <<'PY'
import json, os, sys
tmp, ours_epub, ours_pdf = sys.argv[1:]
def medians(name):
    r = json.load(open(os.path.join(tmp, name)))["results"]
    return r[0]["median"], r[1]["median"]
e_ours, e_ref = medians("epub.json")
p_ours, p_ref = medians("pdf.json")
size = os.path.getsize
print(f"EPUB: ours {e_ours*1000:.0f} ms {size(ours_epub)/1e6:.2f} MB, pandoc {e_ref*1000:.0f} ms "
      f"{size(os.path.join(tmp, 'pandoc.epub'))/1e6:.2f} MB; time ratio {e_ours/e_ref:.2f} (target <= 0.2)")
pdf_ref_size = size(os.path.join(tmp, "chromium.pdf"))
print(f"PDF: ours {p_ours*1000:.0f} ms {size(ours_pdf)/1e6:.2f} MB, chromium {p_ref*1000:.0f} ms "
      f"{pdf_ref_size/1e6:.2f} MB; time ratio {p_ours/p_ref:.2f} (target <= 1.5), "
      f"size ratio {size(ours_pdf)/pdf_ref_size:.2f} (target <= 2)")
PY
