#!/usr/bin/env python3
"""Writes a book folder of about N words (default 100,000) as the book store
does: meta.json and a merged full-book.md of chapters separated by
"<!-- chapter-break -->", with the Markdown a generated book holds: headings,
prose with fact markers and inference notes, lists, code blocks and tables.

Usage: gen_book.py <book folder> [words]
"""
import json
import os
import random
import sys

WORDS = (
    "the scheduler keeps a queue of ready tasks and wakes a worker when one arrives "
    "each worker polls its own deque first then steals from a sibling when it runs dry "
    "timers live in a hierarchical wheel so that inserting and cancelling stay constant "
    "the reactor registers interest with the kernel and parks until an event is ready "
    "buffers are pooled to avoid allocation on the hot path of every read and write "
    "errors travel as values through the call chain until a boundary turns them into replies"
).split()


def paragraph(rng, words):
    text = " ".join(rng.choice(WORDS) for _ in range(words))
    text = text[0].upper() + text[1:] + "."
    line = rng.randint(1, 400)
    return f"{text} See `poll_ready` [FACT:src/runtime/sched_{rng.randint(1, 40)}.rs:{line}-{line + rng.randint(2, 30)}]."


def chapter(rng, number, words):
    out = [f"# Chapter {number}: Inside the runtime, part {number}", ""]
    section = 0
    while sum(len(line.split()) for line in out) < words:
        section += 1
        out += [f"## {number}.{section} How the pieces fit", ""]
        out += [line for _ in range(4) for line in (paragraph(rng, rng.randint(60, 140)), "")]
        out += ["[INFERENCE] The design favours throughput over strict fairness.", ""]
        out += [f"- step {k}: {' '.join(rng.choice(WORDS) for _ in range(8))}" for k in range(1, 5)]
        out += ["", "```rust"]
        out += [f"fn stage_{k}(queue: &mut Queue) -> Option<Task> {{ queue.pop_front() }}" for k in range(6)]
        out += ["```", "", "| field | meaning |", "|---|---|"]
        out += [f"| `f{k}` | {' '.join(rng.choice(WORDS) for _ in range(5))} |" for k in range(4)]
        out.append("")
    return "\n".join(out)


def main():
    folder = sys.argv[1]
    words = int(sys.argv[2]) if len(sys.argv) > 2 else 100_000
    rng = random.Random(7)
    chapters = 25
    os.makedirs(os.path.join(folder, "chapters"), exist_ok=True)
    with open(os.path.join(folder, "meta.json"), "w") as f:
        json.dump({"id": os.path.basename(folder), "title": "Inside the Runtime", "bookLanguage": "en-US"}, f)
    body = "\n\n<!-- chapter-break -->\n\n".join(chapter(rng, i, words // chapters - 300) for i in range(1, chapters + 1))
    with open(os.path.join(folder, "full-book.md"), "w") as f:
        f.write(body + "\n")


if __name__ == "__main__":
    main()
