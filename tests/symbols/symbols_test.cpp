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
  std::string source;
  std::vector<std::string> expected;
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.label;
}

class ExtractSymbols : public ::testing::TestWithParam<Case> {};

TEST_P(ExtractSymbols, FindsKindsAndRanges) {
  EXPECT_EQ(describe(extract_symbols(GetParam().source)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Languages, ExtractSymbols,
    ::testing::Values(
        Case{"empty", "", {}},
        Case{"comments_only", "// a\n/* b\n * c\n */\n\n   \n# heading\n", {}},
        Case{"rust_function_and_impl_method",
             "pub fn parse(input: &str) -> Result<Ast> {\n" + repeat_lines("    let x = 1;", 11) +
                 "}\n"
                 "impl Parser {\n"
                 "    pub async fn next(&mut self) {\n"
                 "        step();\n"
                 "    }\n"
                 "}\n",
             {"function parse 1-13", "function next 15-17"}},
        Case{"rust_declaration_and_trait_and_struct",
             "fn close();\n"
             "pub trait Reader {\n"
             "    fn read(&self);\n"
             "}\n"
             "struct Point { x: i32 }\n"
             "struct Wrapper<T> {\n"
             "pub type Id = u64;\n"
             "enum Color { Red }\n",
             {"function close 1-1", "interface Reader 2-4", "struct Point 5-5", "type Id 7-7",
              "enum Color 8-8"}},
        Case{"python_classes_and_indentation",
             "class Config:\n"
             "    def load(self):\n"
             "        a = 1\n"
             "\n"
             "        return a\n"
             "\n"
             "class Child(Base):\n"
             "    pass\n"
             "async def main():\n"
             "    run()\n"
             "x = 2\n",
             {"class Config: 1-5", "function load 2-5", "class Child 7-8", "function main 9-10"}},
        Case{"python_dict_switches_to_braces",
             "def table():\n"
             "    return {\n"
             "        'a': 1,\n"
             "    }\n"
             "    more()\n"
             "def after():\n"
             "    pass\n",
             {"function table 1-4", "function after 6-7"}},
        Case{"go_method_and_type_struct",
             "type Server struct {\n"
             "\tname string\n"
             "}\n"
             "func (s *Server) Start() error {\n"
             "\treturn nil\n"
             "}\n"
             "func main() {\n"
             "}\n",
             {"function Start 4-6", "function main 7-8"}},
        Case{"typescript_consts_and_arrows",
             "export const API_URL = 5;\n"
             "export const load = async () => {\n"
             "  return 1;\n"
             "};\n"
             "items.map(x => x * 2);\n"
             "export default function App() {\n"
             "}\n"
             "interface Props {\n"
             "  a: string;\n"
             "}\n"
             "type Mode = 'a' | 'b';\n",
             {"const API_URL 1-1", "function load 2-4", "function items 5-5", "function App 6-7",
              "interface Props 8-10", "type Mode 11-11"}},
        Case{"cpp_definitions",
             "#include <map>\n"
             "#define MAX(a, b) ((a) > (b) ? (a) : (b))\n"
             "const int limit = 10;\n"
             "using namespace std;\n"
             "using Map = std::map<int, int>;\n"
             "enum class Mode { A, B };\n"
             "class Foo : public Base {\n"
             " public:\n"
             "  Foo();\n"
             "  ~Foo();\n"
             "};\n"
             "Foo::Foo() {\n"
             "}\n"
             "int main(void) {\n"
             "  foo(bar);\n"
             "  x = foo();\n"
             "  try {\n"
             "  } catch (Exception e) {\n"
             "  }\n"
             "  return 0;\n"
             "}\n",
             {"type Map 5-5", "enum Mode 6-6", "class Foo 7-11", "function ~Foo 10-10",
              "function Foo::Foo 12-13", "function main 14-21"}},
        Case{"cpp_declarations_and_heads",
             "void f();\n"
             "std::vector<int> Foo::items() const {\n"
             "}\n"
             "struct Pair(u32);\n",
             {"function f 1-1", "function Foo::items 2-3", "function Pair 4-4"}},
        // A closing brace first drives the depth below zero, so the catch
        // block runs on to the end of the text.
        Case{"catch_head", "  } catch (Exception e) {\n  }\nvoid g();\n", {"function catch 1-3"}},
        Case{"java_class_and_methods",
             "public class Service {\n"
             "    private int count;\n"
             "    public void run(String arg) {\n"
             "        count++;\n"
             "    }\n"
             "}\n",
             {"class Service 1-6", "function run 3-5"}},
        Case{"javascript_functions_twice",
             "function go() {\n"
             "}\n"
             "function go() {\n"
             "}\n",
             {"function go 1-2", "function go 3-4"}},
        Case{"unclosed_brace_ends_after_eighty_lines",
             "function open() {\n" + repeat_lines("  step", 100),
             {"function open 1-81"}},
        Case{"unclosed_brace_ends_at_last_line", "struct S {\n  int a\n", {"struct S 1-2"}},
        Case{"crlf_lines", "fn a() {\r\n}\r\nfn b();\r\n", {"function a 1-2", "function b 3-3"}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.label); });

TEST(ExtractSymbols, IndentationEndSkipsBlankLinesAndStopsAtDedent) {
  // No '{' or ';' in the first 15 lines: the function ends by indentation.
  std::string src = "def f():\n" + repeat_lines("    a", 3) + "\n\n" + "    b\n" + "x\n";
  EXPECT_EQ(describe(extract_symbols(src)), std::vector<std::string>{"function f 1-7"});
  // Nothing more indented: the definition ends on its own line.
  EXPECT_EQ(describe(extract_symbols("def g():\ndef h():\n")),
            (std::vector<std::string>{"function g 1-1", "function h 2-2"}));
}

TEST(ExtractSymbols, LongNestedFileStaysLinear) {
  // Every line opens a structure that never closes: each end lookup would walk
  // the rest of the file if it were done by rescanning.
  const int n = 200000;
  auto symbols = extract_symbols(repeat_lines("struct S {", n));
  ASSERT_EQ(symbols.size(), static_cast<size_t>(n));
  EXPECT_EQ(symbols.front().endLine, 81u);
  EXPECT_EQ(symbols.back().startLine, static_cast<uint32_t>(n));
  EXPECT_EQ(symbols.back().endLine, static_cast<uint32_t>(n));

  // The same for indentation: classes nested ever deeper.
  std::string nested;
  for (int i = 0; i < 2000; ++i) nested += std::string(static_cast<size_t>(i), ' ') + "class C\n";
  auto classes = extract_symbols(nested);
  ASSERT_EQ(classes.size(), 2000u);
  EXPECT_EQ(classes.front().endLine, 2000u);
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
  Json j = symbols_to_json({{"parse", "function", 3, 9}});
  EXPECT_EQ(to_compact_json(j),
            R"([{"endLine":9,"kind":"function","name":"parse","startLine":3}])");
}

}  // namespace
}  // namespace qv
