#!/usr/bin/env python3
"""Writes a multi-language source tree: gen_corpus.py <folder> <files>."""
import os
import random
import sys

root, count = sys.argv[1], int(sys.argv[2])
rng = random.Random(7)


def body(indent, n, end=";"):
    return "".join(f"{indent}value_{i} = compute(value_{i} + {i}){end}\n" for i in range(n))


def rust(i):
    out = [f"use std::collections::HashMap;\n\n/// Module {i}.\npub struct Record{i} {{\n    id: u64,\n    name: String,\n}}\n\n"]
    out.append(f"impl Record{i} {{\n")
    for k in range(rng.randint(6, 14)):
        out.append(f"    pub fn method_{k}(&self, input: &str) -> Result<u64, Error> {{\n{body('        ', rng.randint(3, 12))}        Ok(1)\n    }}\n\n")
    out.append("}\n\n")
    out.append(f"pub enum Kind{i} {{\n    A,\n    B,\n}}\n\npub const LIMIT_{i}: u64 = 10;\n")
    return "".join(out)


def python(i):
    out = [f"import os\n\n\nclass Service{i}(Base):\n    \"\"\"Service {i}.\"\"\"\n\n"]
    for k in range(rng.randint(6, 14)):
        out.append(f"    def handle_{k}(self, request):\n{body('        ', rng.randint(3, 12), '')}        return request\n\n")
    out.append(f"\nasync def main_{i}():\n    await run()\n")
    return "".join(out)


def go(i):
    out = [f"package pkg{i % 50}\n\nimport \"fmt\"\n\ntype Server{i} struct {{\n\tname string\n}}\n\n"]
    for k in range(rng.randint(6, 14)):
        out.append(f"func (s *Server{i}) Handle{k}(req Request) error {{\n{body('	', rng.randint(3, 12), '')}\treturn nil\n}}\n\n")
    return "".join(out)


def typescript(i):
    out = [f"import {{ api }} from './api';\n\nexport interface Props{i} {{\n  id: number;\n  name: string;\n}}\n\nexport type Mode{i} = 'a' | 'b';\n\n"]
    for k in range(rng.randint(6, 14)):
        if k % 2:
            out.append(f"export const load{k} = async (id: number) => {{\n{body('  ', rng.randint(3, 12))}  return id;\n}};\n\n")
        else:
            out.append(f"export function render{k}(props: Props{i}) {{\n{body('  ', rng.randint(3, 12))}  return props;\n}}\n\n")
    out.append(f"export class Store{i} {{\n  private items: number[] = [];\n  add(x: number) {{\n    this.items.push(x);\n  }}\n}}\n")
    return "".join(out)


def cpp(i):
    out = [f"#include <vector>\n#include \"module_{i}.h\"\n\nnamespace app {{\n\nclass Widget{i} : public Base {{\n public:\n  Widget{i}();\n  ~Widget{i}();\n  int size() const;\n}};\n\n"]
    for k in range(rng.randint(6, 14)):
        out.append(f"int Widget{i}::step_{k}(const std::vector<int>& items) {{\n{body('  ', rng.randint(3, 12))}  return 0;\n}}\n\n")
    out.append("}  // namespace app\n")
    return "".join(out)


def java(i):
    out = [f"package com.example;\n\nimport java.util.List;\n\npublic class Controller{i} {{\n    private int count;\n\n"]
    for k in range(rng.randint(6, 14)):
        out.append(f"    public int action{k}(List<String> items) {{\n{body('        ', rng.randint(3, 12))}        return count;\n    }}\n\n")
    out.append("}\n")
    return "".join(out)


makers = [("rs", rust), ("py", python), ("go", go), ("ts", typescript), ("cpp", cpp), ("java", java)]
for n in range(count):
    ext, make = makers[n % len(makers)]
    folder = os.path.join(root, f"dir{n % 97}", f"sub{n % 7}")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, f"file{n}.{ext}"), "w") as f:
        f.write(make(n))
