/*
 * parse_flowchart reads body statements and returns the nodes, each with a label and a box style,
 * and the edges, each with endpoints, line style, end marks and an optional label. It returns
 * nullopt if any statement cannot be read or if a limit is passed. A node named again is the same
 * node, and a later shape replaces its label. A semicolon splits one body line into statements.
 */
#include "panes/viewer/mermaid/flow/parse.hpp"

#include <gtest/gtest.h>

#include <string>

namespace nolva::panes::viewer::mermaid::flow {
namespace {

// Edges written as "from>to" by node label, for compact expectations.
std::vector<std::string> edge_names(const FlowGraph& g) {
  // Joins labels rather than ids, so after relabelling the names show the new labels.
  std::vector<std::string> out;
  for (const auto& e : g.edges) out.push_back(g.nodes[e.from].label + ">" + g.nodes[e.to].label);
  return out;
}

std::optional<FlowGraph> parse(std::vector<std::string> body) { return parse_flowchart(body); }

// Groups joined with & give every left-to-right pair, left side first. In "A -- B -- C" the text
// between dashes is a label, giving one edge A>C. With no space, the o in "--oB" is read as part
// of the target name. Style statements are read but add nothing.
TEST(ParseFlowchart, ReadsNodesLinksChainsAndGroups) {
  struct Case {
    std::string stmt;
    std::vector<std::string> edges;
  } cases[] = {
      {"A --> B", {"A>B"}},
      {"A-->B-->C", {"A>B", "B>C"}},
      {"A & B --> C & D", {"A>C", "A>D", "B>C", "B>D"}},
      {"A -- B -- C", {"A>C"}},
      {"A --- B", {"A>B"}},
      {"A -- B", {"A>B"}},
      {"A --oB", {"A>oB"}},
      {"A:::hot --> B", {"A>B"}},
      {"a..b", {"a>b"}},
      {"a==b", {"a>b"}},
      {"a.b", {}},
      {"a-b", {}},
      {"style A fill:#f9f", {}},
  };
  for (const auto& c : cases) {
    auto g = parse({c.stmt});
    ASSERT_TRUE(g) << c.stmt;
    EXPECT_EQ(edge_names(*g), c.edges) << c.stmt;
  }
}

// A blank pipe label counts as no label. A <br> in an edge label becomes a space. When both a dash
// label and a pipe label are given, the pipe label is kept.
TEST(ParseFlowchart, LinkStylesMarksAndLabels) {
  struct Case {
    std::string stmt;
    LineStyle line;
    EdgeMark end, start;
    std::optional<std::string> label;
  } cases[] = {
      {"A --> B", LineStyle::Normal, EdgeMark::Arrow, EdgeMark::None, std::nullopt},
      {"A -->|yes| B", LineStyle::Normal, EdgeMark::Arrow, EdgeMark::None, "yes"},
      {"A -->| | B", LineStyle::Normal, EdgeMark::Arrow, EdgeMark::None, std::nullopt},
      {"A -- yes --> B", LineStyle::Normal, EdgeMark::Arrow, EdgeMark::None, "yes"},
      {"A -- B -- C", LineStyle::Normal, EdgeMark::None, EdgeMark::None, "B"},
      {"A --- B", LineStyle::Normal, EdgeMark::None, EdgeMark::None, std::nullopt},
      {"A -.-> B", LineStyle::Dotted, EdgeMark::Arrow, EdgeMark::None, std::nullopt},
      {"A ==> B", LineStyle::Thick, EdgeMark::Arrow, EdgeMark::None, std::nullopt},
      {"A =.=> B", LineStyle::Thick, EdgeMark::Arrow, EdgeMark::None, std::nullopt},
      {"A <--> B", LineStyle::Normal, EdgeMark::Arrow, EdgeMark::Arrow, std::nullopt},
      {"A o--o B", LineStyle::Normal, EdgeMark::Circle, EdgeMark::Circle, std::nullopt},
      {"A x--x B", LineStyle::Normal, EdgeMark::Cross, EdgeMark::Cross, std::nullopt},
      {"A -- \"a<br>b\" --> B", LineStyle::Normal, EdgeMark::Arrow, EdgeMark::None, "a b"},
      {"A -- x -->|pipe| B", LineStyle::Normal, EdgeMark::Arrow, EdgeMark::None, "pipe"},
  };
  for (const auto& c : cases) {
    auto g = parse({c.stmt});
    ASSERT_TRUE(g) << c.stmt;
    ASSERT_EQ(g->edges.size(), 1u) << c.stmt;
    const auto& e = g->edges[0];
    EXPECT_EQ(e.line, c.line) << c.stmt;
    EXPECT_EQ(e.end_mark, c.end) << c.stmt;
    EXPECT_EQ(e.start_mark, c.start) << c.stmt;
    EXPECT_EQ(e.label, c.label) << c.stmt;
  }
}

// Every shape maps to one of three box styles. Empty brackets fall back to the node id. In node
// labels <br> becomes a line feed, and a semicolon inside quotes stays in the label.
TEST(ParseFlowchart, ShapesGiveLabelsAndBoxStyles) {
  struct Case {
    std::string part;
    std::string label;
    BoxStyle style;
  } cases[] = {
      {"A([stadium])", "stadium", BoxStyle::Rounded},
      {"A[[sub]]", "sub", BoxStyle::Square},
      {"A[(db)]", "db", BoxStyle::Rounded},
      {"A((circle))", "circle", BoxStyle::Rounded},
      {"A[/para/]", "para", BoxStyle::Square},
      {"A[/trap\\]", "trap", BoxStyle::Square},
      {"A[\\alt\\]", "alt", BoxStyle::Square},
      {"A[\\alt/]", "alt", BoxStyle::Square},
      {"A{{hex}}", "hex", BoxStyle::Double},
      {"A[box]", "box", BoxStyle::Square},
      {"A(round)", "round", BoxStyle::Rounded},
      {"A{rhombus}", "rhombus", BoxStyle::Double},
      {"A>flag]", "flag", BoxStyle::Square},
      {"A[]", "A", BoxStyle::Square},
      {"A[\"quoted; text\"]", "quoted; text", BoxStyle::Square},
      {"A[one<br>two]", "one\ntwo", BoxStyle::Square},
      {"A", "A", BoxStyle::Square},
      {"名前[日本語]", "日本語", BoxStyle::Square},
  };
  for (const auto& c : cases) {
    auto g = parse({c.part});
    ASSERT_TRUE(g) << c.part;
    ASSERT_EQ(g->nodes.size(), 1u) << c.part;
    EXPECT_EQ(g->nodes[0].label, c.label) << c.part;
    EXPECT_EQ(g->nodes[0].style, c.style) << c.part;
  }
}

// One bad statement refuses the whole body. The cases include dangling links, single-dash arrows,
// unclosed or mismatched brackets, trailing words and the subgraph, direction and click
// statements.
TEST(ParseFlowchart, RefusesWhatItCannotRead) {
  const char* cases[] = {
      "A --o", "A -->", "--> B", "A -> B", "A(x --> B", "A[x] y", "direction TB",
      "subgraph one", "end", "click A callback", "A:::x & :::y --> B",
      "A[x} --> B", "a b --> c", "A|x| --> B",
  };
  for (const char* c : cases) EXPECT_FALSE(parse({c})) << c;
}

TEST(ParseFlowchart, LaterShapesRelabelKnownNodes) {
  // The second shape relabels A, so the edge is a self edge on node 0.
  auto g = parse({"A[One] --> A[Two]"});
  ASSERT_TRUE(g);
  ASSERT_EQ(g->nodes.size(), 1u);
  EXPECT_EQ(g->nodes[0].label, "Two");
  ASSERT_EQ(g->edges.size(), 1u);
  EXPECT_EQ(g->edges[0].from, 0u);
  EXPECT_EQ(g->edges[0].to, 0u);

  // A bare reference after a shape keeps the label that shape gave.
  g = parse({"A --> B", "B[Bee]", "B"});
  ASSERT_TRUE(g);
  EXPECT_EQ(g->nodes[1].label, "Bee");

  g = parse({"A --> B; C --> A"});  // a whole source line is split here
  ASSERT_TRUE(g);
  EXPECT_EQ(edge_names(*g), (std::vector<std::string>{"A>B", "C>A"}));
}

// The limits are 128 nodes and 256 edges. Repeated edges count toward the edge limit, so 257
// copies are refused.
TEST(ParseFlowchart, LimitsOfNodesAndEdges) {
  std::vector<std::string> body;
  for (int i = 0; i < 128; ++i) body.push_back("n" + std::to_string(i));
  EXPECT_TRUE(parse(body));
  body.push_back("n128");
  EXPECT_FALSE(parse(body));

  std::vector<std::string> edges;
  for (int i = 0; i < 256; ++i) edges.push_back("a --> b");
  EXPECT_TRUE(parse(edges));
  edges.push_back("a --> b");
  EXPECT_FALSE(parse(edges));

  // A group product far past the limit is refused without building it.
  std::string left, right;
  // Sixty names on each side give a product of 3600 edges.
  for (int i = 0; i < 60; ++i) {
    left += (i ? " & l" : "l") + std::to_string(i);
    right += (i ? " & r" : "r") + std::to_string(i);
  }
  EXPECT_FALSE(parse({left + " --> " + right}));
}

// Trims the text and joins <br> lines with a space. Empty quotes or only <br> give nullopt.
TEST(NodeText, OneTrimmedLineOrNone) {
  EXPECT_EQ(node_text(" a<br>b "), "a b");
  EXPECT_EQ(node_text(" \"\" "), std::nullopt);
  EXPECT_EQ(node_text("<br>"), std::nullopt);
}

}  // namespace
}  // namespace nolva::panes::viewer::mermaid::flow
