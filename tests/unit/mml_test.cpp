// Checks a reader and writer for trees written as nested braces, where each node has a name, a
// value and optional children. Texts are read into a document, edited through node indices,
// written back and compared, mostly in the compact form. A document keeps its nodes and its
// strings in two arrays, and index 0 is the root, which is why 0 can also mean that no node was
// found. Serialized text belongs to the caller and is released with mem_free, while the document
// itself is released with mml_free. Further tests cover typed values, allocation counts, very deep
// nesting and a tree turned into a cycle.
#define MEM_FILE "tests\\mml_test"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <string>

#include "memory.h"
#include "mml.h"

namespace {

// Takes ownership of a buffer from one of the serializers: copies it, then frees it, so that a
// call can stand inside an expectation without leaking. The text must not be used afterwards.
std::string take(char* text) {
    std::string s(text);
    mem_free(text);
    return s;
}

// Leaves the document intact; the caller still has to free it.
std::string compact(MmlDocument* doc) {
    return take(mml_serialize_compact(doc));
}

// Reads text both ways (in one go, and token array then parse) and gives the
// compact form of the tree, or "error: " and the message. The two must agree.
std::string read(const std::string& text) {
    // The error text is copied into a std::string before mml_free, so the result does not depend
    // on the document's lifetime.
    MmlDocument doc;
    std::string direct =
        mml_deserialize(&doc, text.c_str()) ? compact(&doc) : "error: " + std::string(mml_last_error(&doc));
    mml_free(&doc);

    // A second document keeps the result of the first reading out of the second.
    MmlDocument doc2;
    DArray tokens;
    std::string stepwise;
    // A failed tokenize leaves no token array behind, so only the other branch frees one.
    if (!mml_tokenize(&doc2, text.c_str(), &tokens)) {
        EXPECT_EQ(tokens.data, nullptr);
        stepwise = "error: " + std::string(mml_last_error(&doc2));
    } else {
        stepwise = mml_parse(&doc2, &tokens) ? compact(&doc2) : "error: " + std::string(mml_last_error(&doc2));
        // The tokens remain the caller's after mml_parse, whether it succeeded or not.
        darray_free(&tokens);
        mml_free(&doc2);
    }
    EXPECT_EQ(direct, stepwise) << "text: " << text;
    return direct;
}

struct ReadCase {
    const char* text;
    // The compact form of the tree, or "error: " followed by the exact message, as read() returns
    // it.
    const char* expected;
};

// The four tokens of the smallest node are its two braces, name and value, so (a) with three is
// too short. Several texts break more than one rule, and the table fixes which message is given.
// An unknown escape loses its backslash, while a backslash before a space is kept as part of the
// value and is doubled on writing.
const ReadCase READ_CASES[] = {
    // Frames and structure.
    {"(a b)", "(a b)"},
    {"  \t( a\fb\r\n)\n", "(a b)"},
    {"(r _ (a 1) (b 2 (c 3)))", "(r _(a 1)(b 2(c 3)))"},
    {"(r _(a 1)(b 2(c 3)))", "(r _(a 1)(b 2(c 3)))"},
    {"", "error: PARSER: Node must contain at least 4 tokens"},
    {" \n\t", "error: PARSER: Node must contain at least 4 tokens"},
    {"(a)", "error: PARSER: Node must contain at least 4 tokens"},
    {"(a b c)", "error: PARSER: Unexpected literal"},
    {"(a b)(c d)", "error: PARSER: Unexpected closing brace"},
    {"(a b (c d)))", "error: PARSER: Unexpected closing brace"},
    {"(a b (c d)", "error: PARSER: Misplaced brace"},
    {"(a b (c d (e f))", "error: PARSER: Misplaced brace"},
    {"(a b (c d) (e f)", "error: PARSER: Misplaced brace"},
    {"(a b (c d x y)", "error: PARSER: Misplaced brace"},
    {"x (a b)", "error: PARSER: Node must begin and end with proper braces"},
    {"(a b) (", "error: PARSER: Node must begin and end with proper braces"},
    {"((((((", "error: PARSER: Node must begin and end with proper braces"},
    {"))))", "error: PARSER: Node must begin and end with proper braces"},
    {"((a b) c d)", "error: PARSER: Node must have name and value"},
    {"(a (b c) d)", "error: PARSER: Node must have name and value"},
    {"( ) x y )", "error: PARSER: Node must have name and value"},
    {"(a b ())", "error: PARSER: Node must contain at least 4 tokens"},
    {"(a b (c))", "error: PARSER: Node must contain at least 4 tokens"},
    {"(a b ((c d) e))", "error: PARSER: Node must have name and value"},
    {"(a b (c (d e)))", "error: PARSER: Node must have name and value"},
    {"(a b (c d) e)", "error: PARSER: Unexpected literal"},
    // Tokenizer ends.
    {"(a b)x", "error: TOKENIZER: Unexpected literal in the end"},
    {"(a \"b c)", "error: TOKENIZER: Open qouted literal in the end"},
    {"(a \"b\\", "error: TOKENIZER: Open qouted literal in the end"},
    {"(a b\"c", "error: TOKENIZER: Unexpected literal in the end"},
    {"(a b) # note", "error: TOKENIZER: No newline after last comment"},
    {"(a b) # note\n", "(a b)"},
    {"#", "error: TOKENIZER: No newline after last comment"},
    {"# head\n(a # name\n b)#tail\n", "(a b)"},
    // Literals, quoting and escapes.
    {"(a#x\n b)", "(a b)"},
    {"(a\vb c)", "(a\vb c)"},
    {"(n\xc3\xa9 \xff)", "(n\xc3\xa9 \xff)"},
    {"(a \"\")", "(a \"\")"},
    {"(\"x (y) # z\" v)", "(\"x (y) # z\" v)"},
    {"(a a\\nb)", "(a \"a\\nb\")"},
    {"(a \\q)", "(a q)"},
    // A backslash does not keep a brace inside a plain literal.
    {"(a \\q\\(\\))", "error: PARSER: Node must contain at least 4 tokens"},
    {"(a b\\ )", "(a \"b\\\\\")"},
    {"(a \"say \\\"hi\\\"\")", "(a \"say \\\"hi\\\"\")"},
    {"(a \"tab\\there\")", "(a \"tab\\there\")"},
    {"(a \"x\\\\\")", "(a \"x\\\\\")"},
    {"(a \"\\b\\r\")", "(a \"\\b\\r\")"},
};

TEST(Mml, ReadsTextsIntoTreesOrErrors) {
    for (const ReadCase& c : READ_CASES)
        EXPECT_EQ(read(c.text), c.expected) << "text: " << c.text;
}

TEST(Mml, NodesAreNumberedInPreOrder) {
    MmlDocument doc;
    ASSERT_TRUE(mml_deserialize(&doc, "(r _ (a 1 (b 2)) (c 3))"));
    const char* names[] = {"r", "a", "b", "c"};
    ASSERT_EQ(doc.nodes.size, 4u);
    for (NodeIdx i = 0; i < 4; ++i)
        EXPECT_STREQ(mml_get_name(&doc, i), names[i]);
    // A node gets its number before its children, and they before its next sibling: r 0, a 1, b 2,
    // c 3. So the sibling after a is 3, as 2 lies inside a.
    EXPECT_EQ(mml_get_first_child(&doc, 0), 1u);
    EXPECT_EQ(mml_get_next(&doc, 1), 3u);
    EXPECT_EQ(mml_get_first_child(&doc, 1), 2u);
    // 0 ends a list of siblings. It cannot be mistaken for a real one, because the root is
    // nobody's child or sibling.
    EXPECT_EQ(mml_get_next(&doc, 2), 0u);
    EXPECT_EQ(mml_get_next(&doc, 3), 0u);
    mml_free(&doc);
}

TEST(Mml, DeepNestingReadsAndWritesWithoutRecursion) {
    // Deep enough that one function call per level would be likely to overflow an ordinary stack.
    const int depth = 200000;
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += "(a b";
    std::string closed = text + std::string(depth, ')');

    MmlDocument doc;
    ASSERT_TRUE(mml_deserialize(&doc, closed.c_str()));
    EXPECT_EQ(doc.nodes.size, uint32_t(depth));
    // Each node has exactly one child, so the last but one leads to the last.
    EXPECT_EQ(mml_get_first_child(&doc, depth - 2), NodeIdx(depth - 1));
    EXPECT_EQ(compact(&doc), closed);
    mml_free(&doc);

    // The indented form grows with the square of the depth: a few hundred
    // levels are enough to go past the walk's first stack.
    std::string moderate;
    // At four spaces a level, 600 levels take about 720 kB of indentation for the opening lines;
    // 200000 levels would take about 80 GB.
    for (int i = 0; i < 600; ++i)
        moderate += "(a b";
    moderate += std::string(600, ')');
    ASSERT_TRUE(mml_deserialize(&doc, moderate.c_str()));
    char* indented = mml_serialize(&doc);
    mml_free(&doc);
    // The indented text is read again and compared in compact form, so the two writers check each
    // other.
    ASSERT_TRUE(mml_deserialize(&doc, indented));
    mem_free(indented);
    EXPECT_EQ(compact(&doc), moderate);
    mml_free(&doc);

    // One closing brace for 200000 opening ones passes the check on the first and last token and
    // fails later, whereas the next text already fails that check.
    EXPECT_EQ(read(text + ")"), "error: PARSER: Misplaced brace");
    EXPECT_EQ(read(std::string(1000000, '(')), "error: PARSER: Node must begin and end with proper braces");
}

TEST(Mml, WritesTheIndentedAndCompactForms) {
    MmlDocument doc;
    mml_empty(&doc);
    EXPECT_STREQ(mml_get_name(&doc, mml_root(&doc)), "root");
    EXPECT_STREQ(mml_getval_str(&doc, 0), "_");
    EXPECT_EQ(take(mml_serialize(&doc)), "( root _ )\n");
    // mml_node makes a node that is not yet linked anywhere; mml_append puts it last among the
    // children of the given parent.
    mml_append(&doc, 0, mml_node(&doc, "a", "1"));
    // The index is kept because b gets a child of its own, which moves its closing brace to a
    // separate line in the indented form.
    NodeIdx b = mml_node(&doc, "b", "2");
    mml_append(&doc, 0, b);
    mml_append(&doc, b, mml_node(&doc, "c", "3"));
    EXPECT_EQ(take(mml_serialize(&doc)),
              "( root _\n"
              "    ( a 1 )\n"
              "    ( b 2\n"
              "        ( c 3 )\n"
              "    )\n"
              ")\n");
    EXPECT_EQ(compact(&doc), "(root _(a 1)(b 2(c 3)))");
    mml_free(&doc);
}

TEST(Mml, QuotesAndEscapesWhatWouldNotReadBack) {
    // A text stays bare unless it is empty or holds whitespace, a brace, a hash, a quote, a
    // backslash or an escapable control character. A form feed is quoted but kept raw; a vertical
    // tab does not count as whitespace and needs no quotes.
    const struct {
        const char* text;
        const char* written;
    } cases[] = {
        {"", "\"\""},
        {"plain-text_1.5", "plain-text_1.5"},
        {"two words", "\"two words\""},
        {"(", "\"(\""},
        {"a#b", "\"a#b\""},
        {"x\fy", "\"x\fy\""},
        {"line\nfeed", "\"line\\nfeed\""},
        {"\t\r\b", "\"\\t\\r\\b\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"C:\\dir\\", "\"C:\\\\dir\\\\\""},
        {"\xc3\xa9\v", "\xc3\xa9\v"},
    };
    for (const auto& c : cases) {
        DArray out = darray_create(1, 0);
        // The character already in the array shows that the escaped text is appended after it and
        // that the returned length leaves it out: two words gives 9 + 2 quotes = 11.
        darray_append(&out, "<");
        uint32_t n = mml_insert_escapes(&out, c.text);
        EXPECT_EQ(n, strlen(c.written));
        EXPECT_EQ(std::string(static_cast<char*>(out.data), out.size), "<" + std::string(c.written));
        darray_free(&out);
    }
}

// Compares names, values and then the children pair by pair. It recurses once per level, so it
// suits shallow trees only.
void expect_same_tree(MmlDocument* a, NodeIdx na, MmlDocument* b, NodeIdx nb) {
    EXPECT_STREQ(mml_get_name(a, na), mml_get_name(b, nb));
    EXPECT_STREQ(mml_getval_str(a, na), mml_getval_str(b, nb));
    NodeIdx ca = mml_get_first_child(a, na), cb = mml_get_first_child(b, nb);
    for (; ca && cb; ca = mml_get_next(a, ca), cb = mml_get_next(b, cb))
        expect_same_tree(a, ca, b, cb);
    // The loop stops when either list ends; both must be at 0, or one node has more children than
    // the other.
    EXPECT_EQ(ca, 0u);
    EXPECT_EQ(cb, 0u);
}

TEST(Mml, BothWritersRoundTripAwkwardTexts) {
    const char* texts[] = {"plain", "", "two words", "\ttab", "line\nfeed", "(braces)", ")", "#hash",
                           "\"quoted\"", "back\\slash\\", "\\", "\\\"", "cr\r\b", "form\ffeed", "\xe2\x82\xac"};
    const size_t n = sizeof(texts) / sizeof(texts[0]);
    MmlDocument doc;
    mml_empty(&doc);
    NodeIdx parent = 0;
    for (size_t i = 0; i < n; ++i) {
        // Shifting by three uses each text once as a name and once as a value, in differing pairs:
        // plain gets the text that starts with a tab, and the last three wrap around to the first
        // three.
        NodeIdx node = mml_node(&doc, texts[i], texts[(i + 3) % n]);
        mml_append(&doc, parent, node);
        // Nodes 0, 4, 8 and 12 each become the parent of those that follow, so the awkward texts
        // occur at several depths and on nodes with and without children.
        if (i % 4 == 0)
            parent = node;
    }
    for (bool indented : {true, false}) {
        char* text = indented ? mml_serialize(&doc) : mml_serialize_compact(&doc);
        MmlDocument back;
        ASSERT_TRUE(mml_deserialize(&back, text)) << mml_last_error(&back) << "\n" << text;
        expect_same_tree(&doc, 0, &back, 0);
        // Every node made above is linked into the tree, so the node counts must agree too.
        EXPECT_EQ(back.nodes.size, doc.nodes.size);
        mem_free(text);
        mml_free(&back);
    }
    mml_free(&doc);
}

TEST(Mml, EditsTheTree) {
    MmlDocument doc;
    ASSERT_TRUE(mml_deserialize(&doc, "(r _ (a 1) (b 2) (a 3) (c 4))"));
    NodeIdx a = mml_get_child(&doc, 0, "a");
    EXPECT_STREQ(mml_getval_str(&doc, a), "1");
    // The search starts after the given node, so it finds the second a and not the first one
    // again.
    EXPECT_STREQ(mml_getval_str(&doc, mml_get_sibling(&doc, a, "a")), "3");
    EXPECT_EQ(mml_get_sibling(&doc, a, "r"), 0u);
    EXPECT_EQ(mml_get_child(&doc, 0, "z"), 0u);
    EXPECT_EQ(mml_count_children(&doc, 0), 4u);
    EXPECT_EQ(mml_count_children(&doc, a), 0u);

    EXPECT_TRUE(mml_insert_after(&doc, 0, mml_node(&doc, "n", "5"), "b"));
    // Without a child named z nothing is linked, so x does not appear in the written tree.
    EXPECT_FALSE(mml_insert_after(&doc, 0, mml_node(&doc, "x", "x"), "z"));
    // Only the first match goes; the a with value 3 stays.
    EXPECT_TRUE(mml_remove_child(&doc, 0, "a"));
    EXPECT_FALSE(mml_remove_child(&doc, 0, "z"));
    EXPECT_EQ(compact(&doc), "(r _(b 2)(n 5)(a 3)(c 4))");

    // An unlinked node appended elsewhere comes alone.
    NodeIdx b = mml_get_child(&doc, 0, "b");
    EXPECT_TRUE(mml_remove_child(&doc, 0, "b"));
    // b used to be followed by n. Had it kept that link, n and the nodes after it would turn up
    // under c as well.
    mml_append(&doc, mml_get_child(&doc, 0, "c"), b);
    EXPECT_EQ(compact(&doc), "(r _(n 5)(a 3)(c 4(b 2)))");
    EXPECT_TRUE(mml_remove_child(&doc, 0, "c"));
    EXPECT_EQ(compact(&doc), "(r _(n 5)(a 3))");

    // Removing only unlinks: b went out together with c, yet its record and strings can still be
    // reached by index until the document is freed.
    MmlNode* rec = mml_get_nodeptr(&doc, b);
    EXPECT_STREQ(mml_get_str(&doc, rec->name), "b");
    mml_free(&doc);
}

TEST(Mml, ReplacedTextsReuseOrGrowTheStorage) {
    MmlDocument doc;
    ASSERT_TRUE(mml_deserialize(&doc, "(name value (child x))"));
    uint32_t used = doc.strings.size;
    uint32_t old = mml_get_nodeptr(&doc, 0)->name;
    // The shorter name fits where the old one was, so the offset and the storage size stay as they
    // were.
    mml_set_name(&doc, 0, "nm");
    EXPECT_EQ(mml_get_nodeptr(&doc, 0)->name, old);
    EXPECT_EQ(doc.strings.size, used);
    EXPECT_STREQ(mml_get_name(&doc, 0), "nm");
    mml_set_name(&doc, 0, "a longer name");
    // 13 characters and the closing zero are added at the end, as the old place is too short.
    EXPECT_EQ(doc.strings.size, used + 14);
    EXPECT_STREQ(mml_get_name(&doc, 0), "a longer name");
    EXPECT_STREQ(mml_getval_str(&doc, 0), "value");

    // A text taken from the document itself survives the storage moving.
    const std::string big(300, 'v');
    mml_setval_str(&doc, 1, big.c_str());
    uint32_t reserved = doc.strings.reserved;
    int copies = 0;
    // Each pass adds two copies of the 300-character text until the storage has to grow. The
    // source text lies in that same storage, so a setter that kept using the old pointer after a
    // move would copy from freed memory. The limit of 100 ends the loop if growth never comes.
    while (doc.strings.reserved == reserved && copies < 100) {
        NodeIdx copy = mml_node(&doc, "copy", "");
        mml_setval_str(&doc, copy, mml_getval_str(&doc, 1));
        mml_set_name(&doc, copy, mml_getval_str(&doc, copy));
        ASSERT_EQ(mml_get_name(&doc, copy), big);
        ASSERT_EQ(mml_getval_str(&doc, copy), big);
        ++copies;
    }
    // Shows that the loop ended through growth and not at its limit.
    EXPECT_NE(doc.strings.reserved, reserved);
    mml_free(&doc);
}

TEST(Mml, TypedValues) {
    MmlDocument doc;
    mml_empty(&doc);
    NodeIdx n = mml_node(&doc, "v", "");
    auto set = [&](const char* s) { mml_setval_str(&doc, n, s); };

    // Only the exact text true counts as true, so other case, a number or a trailing space gives
    // false.
    for (const char* s : {"True", "1", "yes", "true ", ""}) {
        set(s);
        EXPECT_FALSE(mml_getval_bool(&doc, n)) << s;
    }
    set("true");
    EXPECT_TRUE(mml_getval_bool(&doc, n));
    mml_setval_bool(&doc, n, false);
    EXPECT_STREQ(mml_getval_str(&doc, n), "false");

    set("42");
    EXPECT_EQ(mml_getval_uint(&doc, n), 42u);
    set("-7");
    EXPECT_EQ(mml_getval_int(&doc, n), -7);
    mml_setval_uint(&doc, n, 4294967295u);
    EXPECT_STREQ(mml_getval_str(&doc, n), "4294967295");
    mml_setval_int(&doc, n, INT32_MIN);
    EXPECT_STREQ(mml_getval_str(&doc, n), "-2147483648");

    mml_setval_float(&doc, n, 0.5f);
    EXPECT_STREQ(mml_getval_str(&doc, n), "0.500000");
    // 0.5 has an exact binary form and survives six decimals, so plain equality is right here, as
    // it is for the vector and rectangle below.
    EXPECT_EQ(mml_getval_float(&doc, n), 0.5f);
    mml_setval_float(&doc, n, FLT_MAX);
    // FLT_MAX is written out in full: 39 digits, the point and 6 decimals. The negative value
    // needs one character more, so a number buffer must hold at least 48 bytes with the closing
    // zero.
    EXPECT_EQ(strlen(mml_getval_str(&doc, n)), 46u);
    EXPECT_EQ(mml_getval_float(&doc, n), FLT_MAX);
    mml_setval_float(&doc, n, -FLT_MAX);
    EXPECT_EQ(mml_getval_float(&doc, n), -FLT_MAX);

    mml_setval_vec2(&doc, n, Vector2{1.5f, -2.0f});
    EXPECT_STREQ(mml_getval_str(&doc, n), "1.500000,-2.000000");
    Vector2 v = mml_getval_vec2(&doc, n);
    EXPECT_EQ(v.x, 1.5f);
    EXPECT_EQ(v.y, -2.0f);

    mml_setval_rectf(&doc, n, RectF{1, 2, 3, 4});
    EXPECT_STREQ(mml_getval_str(&doc, n), "1.000000,2.000000,3.000000,4.000000");
    RectF r = mml_getval_rectf(&doc, n);
    EXPECT_EQ(r.left, 1.0f);
    EXPECT_EQ(r.top, 2.0f);
    EXPECT_EQ(r.right, 3.0f);
    EXPECT_EQ(r.bottom, 4.0f);

    // The text lists the bytes from lowest to highest: 02, 01, FF, 80 become 2,1,255,128.
    mml_setval_color(&doc, n, 0x80FF0102u);
    EXPECT_STREQ(mml_getval_str(&doc, n), "2,1,255,128");
    EXPECT_EQ(mml_getval_color(&doc, n), 0x80FF0102u);
    set("256,257,0,511");
    // Each number keeps its low 8 bits: 256 gives 0, 257 gives 1 and 511 gives 255, which lands in
    // the top byte.
    EXPECT_EQ(mml_getval_color(&doc, n), 0xFF000100u);

    // Whatever the text does not provide reads as zero.
    set("junk");
    EXPECT_EQ(mml_getval_uint(&doc, n), 0u);
    EXPECT_EQ(mml_getval_int(&doc, n), 0);
    EXPECT_EQ(mml_getval_float(&doc, n), 0.0f);
    set("3");
    v = mml_getval_vec2(&doc, n);
    EXPECT_EQ(v.x, 3.0f);
    EXPECT_EQ(v.y, 0.0f);
    set("1,2");
    r = mml_getval_rectf(&doc, n);
    EXPECT_EQ(r.left, 1.0f);
    EXPECT_EQ(r.top, 2.0f);
    EXPECT_EQ(r.right, 0.0f);
    EXPECT_EQ(r.bottom, 0.0f);
    set("9,8");
    // 9 fills the lowest byte and 8 the next; the two missing parts stay zero.
    EXPECT_EQ(mml_getval_color(&doc, n), 0x00000809u);
    mml_free(&doc);
}

TEST(Mml, ReadingAllocatesTwoArraysAndFailureKeepsNothing) {
    std::string text = "(r _";
    for (int i = 0; i < 5000; ++i)
        text += " (item" + std::to_string(i) + " \"value number " + std::to_string(i) + "\")";
    text += ")";
    MemStats before, after;
    MmlDocument doc;
    mem_stats(&before);
    ASSERT_TRUE(mml_deserialize(&doc, text.c_str()));
    mem_stats(&after);
    // One allocation for the nodes and one for the strings. A temporary token array from the same
    // allocator would show up as a third.
    EXPECT_EQ(after.n_allocations - before.n_allocations, 2u);
    EXPECT_EQ(after.n_deallocations, before.n_deallocations);
    mml_free(&doc);

    mem_stats(&before);
    // The surplus brace comes after 5000 good items, so the failure lies at the very end of a
    // large text.
    EXPECT_FALSE(mml_deserialize(&doc, (text + ")").c_str()));
    mem_stats(&after);
    // The counts may differ from those of a successful read, but whatever was allocated must have
    // been released.
    EXPECT_EQ(after.n_allocations - before.n_allocations, after.n_deallocations - before.n_deallocations);
    EXPECT_EQ(doc.nodes.data, nullptr);
    EXPECT_EQ(doc.strings.data, nullptr);
    // The message is still readable although both arrays are gone, so it cannot live in them.
    EXPECT_STREQ(mml_last_error(&doc), "PARSER: Unexpected closing brace");
    mml_free(&doc);
}

TEST(Mml, WhitespaceTest) {
    // Starts at -128 because bytes above 127 are negative where char is signed. The counter is an
    // int, as a char could never reach 128 and end the loop. Code 11, the vertical tab, is not
    // whitespace.
    for (int c = -128; c < 128; ++c)
        EXPECT_EQ(_is_whitespace(char(c)), c == 9 || c == 10 || c == 12 || c == 13 || c == 32) << c;
}

}  // namespace

namespace {

// Appending a below its own child b makes the path root, a, b, a and so on without end. The writer
// has to notice this and exit with code 1 instead of looping or filling memory. EXPECT_EXIT runs
// the block in a child process, so the exit does not take the test program down.
TEST(MmlDeathTest, WritingATreeEditedIntoACycleEndsTheProcess) {
    EXPECT_EXIT(
        {
            MmlDocument doc;
            mml_empty(&doc);
            NodeIdx a = mml_node(&doc, "a", "1");
            NodeIdx b = mml_node(&doc, "b", "2");
            mml_append(&doc, 0, a);
            mml_append(&doc, a, b);
            mml_append(&doc, b, a);
            mem_free(mml_serialize(&doc));
        },
        testing::ExitedWithCode(1), "");
}

}  // namespace
