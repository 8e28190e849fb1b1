#!/usr/bin/env python3
"""Writes a book and its project for the knowledge benchmark:
gen_book.py <book folder> <project folder> [chapters facts files symbols]

The project holds <files> Rust files with <symbols> functions in all; the book
holds <chapters> chapters citing them with <facts> fact markers in paragraphs
of prose, an outline naming key files, a glossary, a project map with a
learning path and a few saved explanations, so that every source of the
unified search has records."""
import json
import os
import random
import sys

book, project = sys.argv[1], sys.argv[2]
chapters, facts, files, symbols = (int(a) for a in (sys.argv[3:] or [300, 8000, 500, 40000]))
rng = random.Random(19)
words = ("parser token stream buffer index chapter symbol reader writer cache queue "
         "builder context handler request reply session config layout render").split()

per_file = symbols // files
paths = []
for f in range(files):
    path = f"src/mod_{f % 25}/file_{f}.rs"
    paths.append(path)
    lines = [f"//! Module {f}.", ""]
    for s in range(per_file):
        name = f"{rng.choice(words)}_{rng.choice(words)}_{f}_{s}"
        lines += [f"pub fn {name}(input: &str) -> usize {{",
                  f"    let value = input.len() + {s};",
                  "    value * 2",
                  "}", ""]
    full = os.path.join(project, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "w") as out:
        out.write("\n".join(lines) + "\n")
file_lines = 2 + per_file * 5


def prose(n):
    return " ".join(rng.choice(words) for _ in range(n)).capitalize() + "."


os.makedirs(os.path.join(book, "chapters"), exist_ok=True)
outline = {"title": "Bench", "chapters": []}
left = facts
for c in range(chapters):
    count = left // (chapters - c)
    left -= count
    cid = f"ch-{c + 1:03d}"
    title = f"{prose(3)[:-1]} {c + 1}"
    paragraphs = [f"# {title}", prose(30)]
    for _ in range(count):
        path = rng.choice(paths)
        start = rng.randint(1, file_lines - 10)
        paragraphs.append(f"{prose(rng.randint(15, 45))} [FACT:{path}:{start}-{start + rng.randint(0, 8)}] "
                          f"{prose(rng.randint(5, 20))}")
    with open(os.path.join(book, "chapters", f"{c + 1:02d}-chapter.md"), "w") as out:
        out.write("\n\n".join(paragraphs) + "\n")
    outline["chapters"].append({"id": cid, "order": c + 1, "title": title, "summary": prose(12),
                                "keyFiles": rng.sample(paths, 3)})

with open(os.path.join(book, "outline.json"), "w") as out:
    json.dump(outline, out, indent=2)
with open(os.path.join(book, "meta.json"), "w") as out:
    json.dump({"id": "bench", "sourcePath": os.path.abspath(project), "sourceHash": "0" * 64}, out)
with open(os.path.join(book, "glossary.json"), "w") as out:
    json.dump({"terms": [{"term": f"{w} {i}", "definition": prose(20), "plainExplanation": prose(25),
                          "firstChapterId": "ch-001", "aliases": [rng.choice(words)]}
                         for i, w in enumerate(words * 5)]}, out, indent=2)
with open(os.path.join(book, "project-map.json"), "w") as out:
    json.dump({"learningPath": [{"id": f"step-{i}", "title": prose(4), "kind": "module", "reason": prose(15),
                                 "filePath": rng.choice(paths), "startLine": 1, "endLine": 5,
                                 "keyConcepts": rng.sample(words, 3)} for i in range(40)]}, out, indent=2)
os.makedirs(os.path.join(book, "knowledge"), exist_ok=True)
with open(os.path.join(book, "knowledge", "four-layer-explains.json"), "w") as out:
    json.dump({"explains": [{"id": f"e{i}", "projectId": "bench", "symbolName": f"{rng.choice(words)}_{i}",
                             "filePath": rng.choice(paths), "architectureContext": prose(40),
                             "responsibility": prose(30), "codeDeepDive": prose(60),
                             "designRationale": prose(40), "updatedAt": "2026-01-01T00:00:00.000Z"}
                            for i in range(50)]}, out, indent=2)
