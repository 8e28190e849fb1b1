#include "services/symbols/symbols.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv {
namespace {

// "kind name start-end" per symbol, for compact expectations.
std::vector<std::string> describe(const std::vector<SourceSymbol>& symbols) {
  std::vector<std::string> out;
  for (const auto& s : symbols) {
    out.push_back(s.kind + " " + s.name + " " + std::to_string(s.startLine) + "-" +
                  std::to_string(s.endLine));
  }
  return out;
}

std::string repeat_lines(const std::string& line, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += line + "\n";
  return out;
}

struct Case {
  const char* label;
  const char* path;  // chooses the language
  std::string source;
  std::vector<std::string> expected;
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.label;
}

class ExtractSymbols : public ::testing::TestWithParam<Case> {};

TEST_P(ExtractSymbols, FindsKindsAndRanges) {
  EXPECT_EQ(describe(extract_symbols(GetParam().source, GetParam().path)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Languages, ExtractSymbols,
    ::testing::Values(
        Case{"empty", "a.rs", "", {}},
        Case{"comments_and_strings_only",
             "a.c",
             "// int f(void) {\n/* g(int x) {\n */\nchar *s = \"h(void) {\";\n",
             {}},
        // A signature over several lines ends with its body; the body's calls,
        // raises and docstring examples are not definitions.
        Case{"python_multiline_signature_and_docstring",
             "a.py",
             "class View:\n"
             "    \"\"\"A view.\n"
             "\n"
             "    >>> isinstance(View(), object)\n"
             "    def example(): pass\n"
             "    \"\"\"\n"
             "    @property\n"
             "    def dispatch(self,\n"
             "                 request,\n"
             "                 *args):\n"
             "        if not isinstance(request, str):\n"
             "            raise ValueError('class Fake:')\n"
             "        def inner():\n"
             "            return {\n"
             "        'a': 1}\n"
             "        return inner\n"
             "\n"
             "# trailing comment\n"
             "async def main(): run()\n",
             {"class View 1-16", "function dispatch 8-16", "function inner 13-15",
              "function main 19-19"}},
        Case{"rust_items",
             "lib.rs",
             "pub struct Workspace<'gctx> {\n"
             "    members: Vec<(A, B)>,\n"
             "    gctx: &'gctx Context,\n"
             "}\n"
             "struct Pair(u32, String);\n"
             "pub trait Source: Sized {\n"
             "    fn name(&self) -> &str;\n"
             "    fn load(&self) {\n"
             "        let s = r#\"} fn fake() {\"#;\n"
             "    }\n"
             "}\n"
             "impl<'gctx> Workspace<'gctx> {\n"
             "    pub fn new(\n"
             "        a: u32,\n"
             "    ) -> Self {\n"
             "        match a {\n"
             "            1 => Default::default(),\n"
             "            _ => { let c = '}'; todo!() }\n"
             "        }\n"
             "    }\n"
             "}\n"
             "impl fmt::Display for Pair {\n"
             "    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result { Ok(()) }\n"
             "}\n"
             "type Map<K> = HashMap<K, Vec<u8>>;\n"
             "pub(crate) enum Kind { A, B }\n"
             "const LIMIT: usize = 10;\n"
             "mod inner {\n"
             "    unsafe extern \"C\" fn callback() {\n"
             "        fn helper() {}\n"
             "    }\n"
             "}\n",
             {"struct Workspace 1-4", "struct Pair 5-5", "interface Source 6-11",
              "function name 7-7", "function load 8-10", "class Workspace 12-21",
              "function new 13-20", "class Pair 22-24", "function fmt 23-23", "type Map 25-25",
              "enum Kind 26-26", "const LIMIT 27-27", "function callback 29-31",
              "function helper 30-30"}},
        Case{"c_definitions",
             "server.c",
             "/* parse (the header) */\n"
             "#include <stdio.h>\n"
             "#define MAX(a, b) ((a) > (b) ? (a) : (b))\n"
             "typedef struct {\n"
             "  int a;\n"
             "} point_t;\n"
             "typedef int (*handler_fn)(int code, void *data);\n"
             "typedef struct client client;\n"
             "struct client { int fd; };\n"
             "int prototype(int);\n"
             "static const int limit = 10;\n"
             "static int\n"
             "helper(int x)\n"
             "{\n"
             "  if (x) { return 1; }\n"
             "  return 0;\n"
             "}\n"
             "#if 0\n"
             "void disabled(void) {}\n"
             "#endif\n"
             "#ifdef _WIN32\n"
             "int main(int argc, char **argv) {\n"
             "#else\n"
             "int main(int argc, char **argv) {\n"
             "#endif\n"
             "  return helper(argc);\n"
             "}\n"
             "enum color { RED, GREEN };\n",
             {"type point_t 4-6", "type handler_fn 7-7", "type client 8-8", "struct client 9-9",
              "function helper 13-17", "function main 22-27", "enum color 28-28"}},
        Case{
            "cpp_definitions",
            "widget.cpp",
            "namespace ui {\n"
            "class Widget : public Base {\n"
            " public:\n"
            "  Widget();\n"
            "  int size() const { return n_; }\n"
            "  bool operator==(const Widget& o) const { return n_ == o.n_; }\n"
            "};\n"
            "Widget::Widget() : Base(1), items_{1, 2} {\n"
            "}\n"
            "template <typename T = int>\n"
            "struct Box { T v; };\n"
            "using Map = std::map<int, int>;\n"
            "enum class Mode : int { A, B };\n"
            "template <>\n"
            "Widget* Create<Widget>() {\n"
            "  return nullptr;\n"
            "}\n"
            "}  // namespace ui\n"
            "TEST(WidgetTest, Sizes) {\n"
            "}\n",
            {"class Widget 2-7", "function size 5-5", "function operator== 6-6",
             "function Widget::Widget 8-9", "struct Box 11-11", "type Map 12-12", "enum Mode 13-13",
             "function Create 15-17", "function TEST(WidgetTest, Sizes) 19-20"}},
        Case{"go_declarations",
             "main.go",
             "package main\n"
             "type Server struct {\n"
             "\tname string\n"
             "}\n"
             "type (\n"
             "\tHandler interface {\n"
             "\t\tServe(req Request) error\n"
             "\t\tio.Closer\n"
             "\t}\n"
             "\tID = string\n"
             "\tList[T any] []T\n"
             ")\n"
             "const Limit = 10\n"
             "func (s *Server) Start() error {\n"
             "\ts := `}`\n"
             "\treturn nil\n"
             "}\n"
             "func Map[T, U any](xs []T, f func(T) U) []U {\n"
             "\treturn nil\n"
             "}\n"
             "func asm(x int) int\n",
             {"struct Server 2-4", "interface Handler 6-9", "function Serve 7-7", "type ID 10-10",
              "type List 11-11", "const Limit 13-13", "function Start 14-17", "function Map 18-20",
              "function asm 21-21"}},
        Case{"typescript_declarations",
             "view.ts",
             "export interface Props {\n"
             "  render(x: Map<string, number>): string;\n"
             "  size?: number\n"
             "}\n"
             "export type Mode = 'a' | 'b';\n"
             "export class Store<T> extends Base<{ a: 1 }> {\n"
             "  private items: T[] = [];\n"
             "  constructor(a: number) { super(); }\n"
             "  get count(): number { return 1; }\n"
             "  add = (x: T): void => {\n"
             "    this.items.push(x);\n"
             "  }\n"
             "  async load(): Promise<{ ok: boolean }> {\n"
             "    const s = `${'}'}`;\n"
             "    return /[{]/.test(s) ? { ok: true } : { ok: false };\n"
             "  }\n"
             "}\n"
             "export const API_URL = 5\n"
             "export const load = async (id: number) => {\n"
             "  return id;\n"
             "}\n"
             "items.map(x => x * 2);\n"
             "enum Color { Red }\n"
             "export default function App() {\n"
             "  function helper() {}\n"
             "}\n"
             "describe('x', () => {\n"
             "  function local() {}\n"
             "});\n",
             {"interface Props 1-4", "function render 2-2", "type Mode 5-5", "class Store 6-17",
              "function constructor 8-8", "function count 9-9", "function add 10-12",
              "function load 13-16", "const API_URL 18-18", "function load 19-21",
              "enum Color 23-23", "function App 24-26", "function helper 25-25",
              "function local 28-28"}},
        // Arrow-function properties typed over several lines are members;
        // what a method's body binds is local to it. Functions nested in a
        // plain function are still listed.
        Case{"typescript_class_arrow_properties_and_method_locals",
             "context.ts",
             "export class Context<E = any> {\n"
             "  #var: Map<string, unknown> | undefined\n"
             "  error: Error | undefined\n"
             "  set: Setter<\n"
             "    E extends true\n"
             "      ? { Variables: Record<string, any> }\n"
             "      : E\n"
             "  > = (key: string, value: unknown) => {\n"
             "    this.#var ?" "?= new Map()\n"  // split: "??=" would read as a trigraph
             "  }\n"
             "  get: Getter<E> = (key: string) => this.#var?.get(key)\n"
             "  json: JSONRespond = <T>(object: T): Response => {\n"
             "    const res = new Response(JSON.stringify(object))\n"
             "    return res\n"
             "  }\n"
             "  setLayout = (\n"
             "    layout: Layout\n"
             "  ): Layout => (this.layout = layout)\n"
             "  route(path: string) {\n"
             "    const handler = async (c: Context) => c.json({})\n"
             "    function local() {}\n"
             "    this.items.forEach((item) => {\n"
             "      const inner = () => item\n"
             "    })\n"
             "    return handler\n"
             "  }\n"
             "}\n"
             "function outer() {\n"
             "  function helper() {}\n"
             "  const bound = () => 1\n"
             "}\n",
             {"class Context 1-27", "function set 4-10", "function get 11-11",
              "function json 12-15", "function setLayout 16-18", "function route 19-26",
              "function outer 28-31", "function helper 29-29", "function bound 30-30"}},
        Case{"java_declarations",
             "Service.java",
             "package app;\n"
             "@Component\n"
             "public class Service<T> implements Runnable {\n"
             "    private final Runnable task = () -> { run(); };\n"
             "    public Service(int a) { }\n"
             "    @Override\n"
             "    public void run() {\n"
             "        new Thread() { public void run() {} };\n"
             "    }\n"
             "    public <R> List<R> map(Function<T, R> f)\n"
             "        throws IOException {\n"
             "        return null;\n"
             "    }\n"
             "    interface Listener { void on(String e); }\n"
             "    enum State { A { void f() {} }, B; int code() { return 1; } }\n"
             "}\n",
             {"class Service 3-16", "function Service 5-5", "function run 7-9",
              "function map 10-13", "interface Listener 14-14", "enum State 15-15"}},
        // Languages without a reader of their own use the line rules, over
        // text whose comments and strings are blanked out.
        Case{"line_rules",
             "Main.kt",
             "// class Hidden {\n"
             "class View:\n"
             "val s = \"fn fake() {\"\n"
             "fn close();\n"
             "func (s *Server) Start() error {\n"
             "}\n",
             {"class View 2-4", "function close 4-4", "function Start 5-6"}},
        Case{
            "unclosed_brace_ends_at_last_line", "a.rs", "struct S {\n  a: u8,\n", {"struct S 1-2"}},
        Case{"crlf_lines",
             "a.rs",
             "fn a() {\r\n}\r\nfn b();\r\n",
             {"function a 1-2", "function b 3-3"}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.label); });

TEST(ExtractSymbols, OneSymbolPerLineInLineOrder) {
  auto symbols =
      extract_symbols("struct A { struct B { int x; } b; };\nint f(void) { return 0; }\n", "a.c");
  EXPECT_EQ(describe(symbols), (std::vector<std::string>{"struct A 1-1", "function f 2-2"}));
}

TEST(ExtractSymbols, LongNestedFileStaysLinear) {
  // Every line opens a structure that never closes: each end lookup would walk
  // the rest of the file if it were done by rescanning.
  const int n = 200000;
  auto symbols = extract_symbols(repeat_lines("struct S {", n), "a.kt");
  ASSERT_EQ(symbols.size(), static_cast<size_t>(n));
  EXPECT_EQ(symbols.front().endLine, 81u);
  EXPECT_EQ(symbols.back().startLine, static_cast<uint32_t>(n));
  EXPECT_EQ(symbols.back().endLine, static_cast<uint32_t>(n));

  // The readers over deep nesting: classes and blocks ever deeper.
  std::string nested;
  for (int i = 0; i < 2000; ++i) nested += std::string(static_cast<size_t>(i), ' ') + "class C:\n";
  auto classes = extract_symbols(nested, "a.py");
  ASSERT_EQ(classes.size(), 2000u);
  EXPECT_EQ(classes.front().endLine, 2000u);
  // Blocks nested past any real program's depth are passed over, not followed
  // until the stack runs out.
  auto braces =
      extract_symbols("int f() { return 0; }\n" + repeat_lines("namespace a {", 20000), "a.cpp");
  EXPECT_EQ(describe(braces), std::vector<std::string>{"function f 1-1"});
}

TEST(ReadIdentifier, Table) {
  struct Row {
    const char* in;
    std::optional<std::string_view> out;
  };
  for (const Row& r : std::vector<Row>{{"  foo(bar)", "foo"},
                                       {"Foo::bar~x y", "Foo::bar~x"},
                                       {"$el = 1", "$el"},
                                       {"名字", std::nullopt},
                                       {"a名", "a"},
                                       {"   ", std::nullopt},
                                       {"(x)", std::nullopt}}) {
    EXPECT_EQ(read_identifier(r.in), r.out) << r.in;
  }
}

TEST(StopWords, ExactCaseAndTildes) {
  EXPECT_TRUE(is_symbol_stop_word("require"));
  EXPECT_TRUE(is_symbol_stop_word("~~int"));
  EXPECT_TRUE(is_symbol_stop_word("NULL"));
  EXPECT_FALSE(is_symbol_stop_word("If"));
  EXPECT_FALSE(is_symbol_stop_word("Null"));
  EXPECT_FALSE(is_symbol_stop_word("main"));
}

TEST(LineMatchers, Table) {
  struct Row {
    std::optional<std::string> (*match)(std::string_view);
    const char* line;
    std::optional<std::string> name;
  };
  const std::vector<Row> rows{
      {match_enum_decl, "enum class Mode : int {", "Mode"},
      {match_enum_decl, "pub enum Token {", "Token"},
      {match_enum_decl, "enum {", std::nullopt},
      {match_const_decl, "const MAX_SIZE : usize = 10;", "MAX_SIZE"},
      // ':' belongs to identifiers, so a type written right after the name hides it.
      {match_const_decl, "const MAX_SIZE: usize = 10;", std::nullopt},
      {match_const_decl, "const answer = 42", "answer"},
      {match_const_decl, "const int limit = 10;", std::nullopt},
      {match_const_decl, "const fn build() {", std::nullopt},
      {match_cpp_function_def, "int main(void)", "main"},
      {match_cpp_function_def, "Foo::Foo()", "Foo::Foo"},
      {match_cpp_function_def, "~Foo()", "~Foo"},
      {match_cpp_function_def, "static char **&split_all(const char *s)", "split_all"},
      {match_cpp_function_def, "template <typename T> T max_of(T a)", "max_of"},
      {match_cpp_function_def, "foo(bar);", std::nullopt},
      {match_cpp_function_def, "x = foo();", std::nullopt},
      {match_cpp_function_def, "obj.run(1)", std::nullopt},
      {match_cpp_function_def, "ptr->run(1)", std::nullopt},
      {match_cpp_function_def, "return value(1);", std::nullopt},
      {match_cpp_function_def, "if (ready)", std::nullopt},
      {match_cpp_function_def, "void $jq(int a)", std::nullopt},
  };
  for (const Row& r : rows) EXPECT_EQ(r.match(r.line), r.name) << r.line;
}

TEST(SymbolJson, FieldsAndArray) {
  EXPECT_EQ(symbols_to_json({{"parse", "function", 3, 9}}).dump(),
            R"([{"name":"parse","kind":"function","startLine":3,"endLine":9}])");
}

}  // namespace
}  // namespace qv
