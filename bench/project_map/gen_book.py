#!/usr/bin/env python3
"""Generates a written book for the project-map benchmark:
gen_book.py <book folder> <chapters> <facts>

The book has the records a finished book has (meta, outline with key files and
dependencies, glossary, state), one Markdown file per chapter of a few
kilobytes, and a knowledge index whose facts cite the chapters' key files and
whose links tie symbols of those files to the facts."""
import json
import os
import sys


def main():
    book, chapters, facts = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    os.makedirs(os.path.join(book, "chapters"), exist_ok=True)
    os.makedirs(os.path.join(book, "knowledge"), exist_ok=True)

    def key_files(c):
        return [f"src/mod{c}/file{k}.rs" for k in range(3)]

    outline = {"bookTitle": "Bench book", "summary": "A generated book.", "chapters": []}
    for c in range(chapters):
        # Every fifth chapter waits for the next one, so the reading order
        # needs more than one pass.
        deps = [f"ch-{c + 1:03}"] if c % 5 == 0 and c + 1 < chapters else ([f"ch-{c - 1:03}"] if c else [])
        outline["chapters"].append({
            "id": f"ch-{c:03}", "title": f"Chapter {c}", "order": c + 1,
            "summary": ("How module %d reads, checks and stores its data. " % c) * 4,
            "keyFiles": key_files(c), "dependsOn": deps, "status": "completed"})
        text = f"# Chapter {c}\n\n" + "".join(
            f"Paragraph {p} explains part of the module [FACT:src/mod{c}/file{p % 3}.rs:{p * 5 + 1}-{p * 5 + 4}].\n\n"
            for p in range(40))
        with open(os.path.join(book, "chapters", f"{c + 1:02}-chapter-{c}.md"), "w") as f:
            f.write(text)

    meta = {"id": "bench", "title": "Bench book", "projectName": "bench", "sourcePath": "/bench/source",
            "techStack": ["Rust"], "status": "completed", "chapterCount": chapters}
    glossary = {"terms": [{"term": f"Term {t}", "definition": "d", "plainExplanation": "p",
                           "firstChapterId": f"ch-{t % chapters:03}", "aliases": []} for t in range(500)]}
    state = {"bookId": "bench", "phase": "done", "completedChapterIds": [f"ch-{c:03}" for c in range(chapters)]}

    fact_list = []
    for i in range(facts):
        c = i % chapters
        start = (i // chapters) * 7 % 200 + 1
        fact_list.append({"id": f"ch-{c:03}-fact-{i}", "chapterId": f"ch-{c:03}", "chapterTitle": f"Chapter {c}",
                          "filePath": key_files(c)[i % 3], "startLine": start, "endLine": start + 4,
                          "paragraphId": f"ch-{c:03}#block-{i % 40}", "contextSnippet": "Paragraph explains part."})
    links, symbols = [], []
    for c in range(chapters):
        for path in key_files(c):
            for s in range(8):
                start = s * 25 + 1
                symbols.append({"filePath": path, "name": f"fn_{c}_{s}", "kind": "function",
                                "startLine": start, "endLine": start + 20})
                cited = [f["id"] for f in fact_list[c::chapters]
                         if f["filePath"] == path and f["startLine"] <= start + 20 and start <= f["endLine"]]
                if cited:
                    links.append({"filePath": path, "name": f"fn_{c}_{s}", "kind": "function",
                                  "startLine": start, "endLine": start + 20,
                                  "chapterIds": [f"ch-{c:03}"], "factIds": sorted(cited)})

    files = {"meta.json": meta, "outline.json": outline, "glossary.json": glossary, "state.json": state,
             "knowledge/fact-map.json": {"facts": fact_list}, "knowledge/book-links.json": {"links": links},
             "knowledge/symbol-index.json": {"symbols": symbols}}
    for name, value in files.items():
        with open(os.path.join(book, name), "w") as f:
            json.dump(value, f, indent=2, ensure_ascii=False)
    print(f"{chapters} chapters, {len(fact_list)} facts, {len(links)} links, {len(symbols)} symbols")


if __name__ == "__main__":
    main()
