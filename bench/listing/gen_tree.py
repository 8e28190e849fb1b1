#!/usr/bin/env python3
"""Generates a project-like tree: gen_tree.py <folder> <files> [--content].

Folders nest three levels deep, about 50 files each, with a mix of source,
configuration, documentation and other files. With --content every file gets a
few lines of text; otherwise files are empty."""
import os
import sys

EXTS = ["rs", "ts", "tsx", "py", "go", "c", "h", "cpp", "java", "js", "json", "md", "yml",
        "toml", "txt", "css", "html", "png", "sh", "lock"]


def main():
    root, total = sys.argv[1], int(sys.argv[2])
    content = "--content" in sys.argv
    os.makedirs(root, exist_ok=True)
    made = 0
    folder_index = 0
    while made < total:
        a, b, c = folder_index // 400, (folder_index // 20) % 20, folder_index % 20
        folder = os.path.join(root, f"pkg{a}", f"mod{b}", f"part{c}")
        os.makedirs(folder, exist_ok=True)
        for k in range(min(50, total - made)):
            ext = EXTS[(made + k) % len(EXTS)]
            path = os.path.join(folder, f"file{k}.{ext}")
            with open(path, "w") as f:
                if content:
                    lines = 5 + (made + k) % 60
                    f.write("".join(f"let value_{i} = compute({i}, {k});\n" for i in range(lines)))
        made += min(50, total - made)
        folder_index += 1


if __name__ == "__main__":
    main()
