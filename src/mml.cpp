// Turns nested, parenthesised name and value pairs into an editable tree and back into text. A
// document is two growing arrays: nodes that link to each other by index, and a pool of
// zero-terminated texts that nodes refer to by offset. Index 0 is the root, so 0 in a link can
// also mean "none". Reading runs the same scanner twice, first into a census that sizes and checks
// the input, then into a parser that fills the reserved arrays. Writing likewise walks the tree
// twice, counting and then copying. Edits may move either array, so indices stay good where
// pointers do not.
#define MEM_FILE "src\\mml"

#include "mml.h"

#include <cstdio>
#include <cstring>

#include "memory.h"
#include "utils.h"

namespace {

// Texts longer than this are refused before anything is read, so that every
// offset, length and count below fits in 32 bits.
constexpr size_t MAX_TEXT = 0x7FFFFFFF;

// Nesting deeper than this is written iteratively like any other tree; the
// walk keeps its first levels on the C stack.
constexpr uint32_t WALK_STACK_LOCAL = 256;

const char* const ERR_TOO_LARGE = "TOKENIZER: Text too large";
const char* const ERR_PLAIN_AT_END = "TOKENIZER: Unexpected literal in the end";
const char* const ERR_QUOTE_AT_END = "TOKENIZER: Open qouted literal in the end";
const char* const ERR_COMMENT_AT_END = "TOKENIZER: No newline after last comment";
const char* const ERR_FEW_TOKENS = "PARSER: Node must contain at least 4 tokens";
const char* const ERR_BRACES = "PARSER: Node must begin and end with proper braces";
const char* const ERR_NAME_VALUE = "PARSER: Node must have name and value";
const char* const ERR_LITERAL = "PARSER: Unexpected literal";
const char* const ERR_CLOSING = "PARSER: Unexpected closing brace";
const char* const ERR_MISPLACED = "PARSER: Misplaced brace";

// ---- Character classes ----

enum : uint8_t { C_OTHER, C_SPACE, C_HASH, C_QUOTE, C_OPEN, C_CLOSE, C_END };

// How a text must be written: as is, quoted, or quoted with escapes. In the
// table, bit 0 asks for quotes and bit 1 for an escape.
enum : uint8_t { W_PLAIN = 0, W_QUOTE = 1, W_ESCAPE = 3 };

// Both tables are built at compile time and indexed by an unsigned byte. Bytes above 127 keep the
// defaults, so UTF-8 text passes through as ordinary literal characters.
struct _Tables {
    uint8_t scan[256];
    uint8_t write[256];
    constexpr _Tables() : scan(), write() {
        for (int c = 0; c < 256; ++c) {
            scan[c] = C_OTHER;
            write[c] = W_PLAIN;
        }
        scan[0] = C_END;
        scan['\t'] = scan['\n'] = scan['\f'] = scan['\r'] = scan[' '] = C_SPACE;
        scan['#'] = C_HASH;
        scan['"'] = C_QUOTE;
        scan['('] = C_OPEN;
        scan[')'] = C_CLOSE;
        // Form feed separates literals when read, so it must be quoted too.
        write[' '] = write['#'] = write['('] = write[')'] = write['\f'] = W_QUOTE;
        // These six characters must match the cases in _write_text. _measure adds one byte for
        // each of them, so a character added here alone would make the measured size larger than
        // what is written.
        write['\b'] = write['\t'] = write['\n'] = write['\r'] = write['"'] = write['\\'] = W_ESCAPE;
    }
};

constexpr _Tables TABLES;

void _set_error(MmlDocument* doc, const char* message) {
    snprintf(doc->last_error, sizeof(doc->last_error), "%s", message);
}

// ---- Tokenising ----

// Splits text into tokens and hands them to the sink (brace(kind) and
// literal(start, length), both returning false to stop). Stops at the
// terminating zero and never looks past it.
template <class Sink>
bool _scan(MmlDocument* doc, const char* text, Sink& sink) {
    // Read as unsigned, because a plain char above 127 may be negative and would index before the
    // table.
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* start = nullptr;
    bool in_plain = false;
    for (;; ++s) {
        switch (TABLES.scan[*s]) {
        case C_OTHER:
            if (!in_plain) {
                in_plain = true;
                start = s;
            }
            // Leaves s on the last character of the run, since the loop's own ++s moves on to the
            // next one. The terminating zero has its own class, so looking at s[1] stops there at
            // the latest.
            while (TABLES.scan[s[1]] == C_OTHER)
                ++s;
            break;
        case C_SPACE:
            if (in_plain) {
                in_plain = false;
                // The sink gets a slice of the source text, not a copy. For "ab 1" the space is
                // met with start at 'a', giving length 2.
                if (!sink.literal(reinterpret_cast<const char*>(start), uint32_t(s - start)))
                    return false;
            }
            while (TABLES.scan[s[1]] == C_SPACE)
                ++s;
            break;
        case C_OPEN:
        case C_CLOSE:
            if (in_plain) {
                in_plain = false;
                if (!sink.literal(reinterpret_cast<const char*>(start), uint32_t(s - start)))
                    return false;
            }
            // The pending plain literal goes out before the brace, so "b)" yields the literal
            // first and the closing brace second.
            if (!sink.brace(*s == '(' ? MML_TOKEN_OPEN : MML_TOKEN_CLOSE))
                return false;
            break;
        case C_HASH:
            if (in_plain) {
                in_plain = false;
                if (!sink.literal(reinterpret_cast<const char*>(start), uint32_t(s - start)))
                    return false;
            }
            // Stops on the newline itself, which the loop then steps over. A comment ended by the
            // terminating zero is an error, so a text whose last line is a comment needs a newline
            // after it.
            while (*s && *s != '\n')
                ++s;
            if (!*s) {
                _set_error(doc, ERR_COMMENT_AT_END);
                return false;
            }
            break;
        case C_QUOTE: {
            // A backslash takes the next character with it, so "\\" followed
            // by a quote closes the literal: what the writer produces for a
            // text ending in a backslash reads back.
            const unsigned char* q = s + 1;
            while (*q && *q != '"') {
                if (*q == '\\' && q[1])
                    ++q;
                ++q;
            }
            if (!*q) {
                _set_error(doc, in_plain ? ERR_PLAIN_AT_END : ERR_QUOTE_AT_END);
                return false;
            }
            // The slice leaves out the quotes but still holds its escapes, which the parser
            // removes when it stores the text. An empty pair of quotes gives a literal of length
            // 0, which is a valid name or value.
            if (!sink.literal(reinterpret_cast<const char*>(s + 1), uint32_t(q - s - 1)))
                return false;
            // A plain literal the quote interrupted stays open and now
            // starts where the quoted one did.
            start = s + 1;
            s = q;
            break;
        }
        case C_END:
            if (in_plain) {
                _set_error(doc, ERR_PLAIN_AT_END);
                return false;
            }
            return true;
        }
    }
}

bool _check_length(MmlDocument* doc, const char* text) {
    if (strlen(text) > MAX_TEXT) {
        _set_error(doc, ERR_TOO_LARGE);
        return false;
    }
    return true;
}

// Collects tokens into an array and never stops the scan. Literal tokens point into the scanned
// text with escapes still in place, so that text must outlive them.
struct _TokenSink {
    DArray* tokens;
    bool brace(int32_t kind) {
        MmlToken t = {kind, nullptr, 0};
        darray_append(tokens, &t);
        return true;
    }
    bool literal(const char* start, uint32_t length) {
        MmlToken t = {MML_TOKEN_LITERAL, start, length};
        darray_append(tokens, &t);
        return true;
    }
};

// ---- Parsing ----

// What the parser needs to know about the whole token sequence before it
// starts: the token count, the kinds of the first and last tokens, the room
// to reserve, and the last token (before the final one) where the brace
// depth is at most 1. A direct child of the outermost node opening at i has
// its closing brace before the final token exactly when i is before that
// position, which spares a search for each child's extent.
struct _Census {
    uint64_t count = 0;
    uint64_t opens = 0;
    // One extra byte per literal pays for the terminating zero that _store writes.
    uint64_t text_bytes = 0;
    int32_t first_kind = -1;
    int32_t last_kind = -1;
    // Signed, because stray closing braces can take it below zero during the census; the parser
    // rejects them later.
    int64_t depth = 0;
    int64_t last_shallow = -1;
    int64_t prev_shallow = -1;

    // Brace depth is updated before this runs, so a direct child's opening brace counts as depth 2
    // and its closing brace as depth 1. Two positions are kept because the final token is only
    // known to be final once the scan ends.
    void _token(int32_t kind) {
        if (count == 0)
            first_kind = kind;
        last_kind = kind;
        if (depth <= 1) {
            prev_shallow = last_shallow;
            last_shallow = int64_t(count);
        }
        ++count;
    }
    bool brace(int32_t kind) {
        if (kind == MML_TOKEN_OPEN) {
            ++depth;
            ++opens;
        } else {
            --depth;
        }
        _token(kind);
        return true;
    }
    bool literal(const char*, uint32_t length) {
        text_bytes += uint64_t(length) + 1;
        _token(MML_TOKEN_LITERAL);
        return true;
    }
    // In "(a b (c d))" the shallow tokens are 0, 1, 2, 6 and 7. The last one is the final token,
    // so the limit is 6 and the child opening at 3 is accepted. Without one closing brace, "(a b
    // (c d)" has shallow tokens 0, 1, 2 and 6, the limit becomes 2 and the same child is refused.
    int64_t child_limit() const {
        return last_shallow == int64_t(count) - 1 ? prev_shallow : last_shallow;
    }
};

// Builds the tree token by token in one pass, with no recursion: while a
// node is open its `next` link (not needed until its next sibling arrives,
// which is after it closes) holds its parent, so the nodes themselves form
// the stack of open nodes.
struct _Parser {
    // ROOT awaits the first brace, NAME and VALUE the two literals of a node, CHILDREN a nested
    // node or the closing brace, and DONE follows the root's closing brace.
    enum { ROOT, NAME, VALUE, CHILDREN, DONE };

    MmlDocument* doc;
    uint64_t count;
    int64_t child_limit;
    uint64_t index = 0;
    int state = ROOT;
    // Stays true until the first child opens. While it is true, the node being made has no parent
    // to be linked to.
    bool opening_root = true;
    NodeIdx current = 0;
    // Last closed child of the current node, or 0 if it has none yet. The root is never a child,
    // so its index is free to mean that.
    NodeIdx last_child = 0;
    // Points into the source text and is held until the value arrives, because a node is created
    // only once both are known.
    const char* name = nullptr;
    uint32_t name_length = 0;

    bool _fail(const char* message) {
        _set_error(doc, message);
        return false;
    }

    MmlNode* _node(NodeIdx i) { return static_cast<MmlNode*>(doc->nodes.data) + i; }

    // The strings were reserved for every literal, escapes only shorten.
    uint32_t _store(const char* src, uint32_t length) {
        uint32_t offset = doc->strings.size;
        char* dest = static_cast<char*>(doc->strings.data) + offset;
        uint32_t written = mml_remove_escapes(src, length, dest);
        dest[written] = '\0';
        // The size is advanced by hand without a capacity check. That holds only because the
        // census counted length + 1 for each literal.
        doc->strings.size += written + 1;
        return offset;
    }

    // Creates the node and links it in at once. In "(a b (c d) (e f))" node 1 becomes the root's
    // first_child; when it closes it is remembered as last_child, so node 2 is hung on node 1's
    // next.
    void _open_node(const char* value, uint32_t value_length) {
        MmlNode n;
        n.name = _store(name, name_length);
        n.value = _store(value, value_length);
        n.first_child = 0;
        n.next = current;  // the parent while open; 0 for the root
        NodeIdx idx = doc->nodes.size;
        darray_append(&doc->nodes, &n);
        if (!opening_root) {
            if (last_child)
                _node(last_child)->next = idx;
            else
                _node(current)->first_child = idx;
        }
        current = idx;
        last_child = 0;
    }

    bool brace(int32_t kind) {
        // Counts braces and literals alike, so i is the same position the census used for
        // child_limit and count.
        uint64_t i = index++;
        switch (state) {
        case ROOT:
            state = NAME;  // the census made sure this is an opening brace
            return true;
        case NAME:
        case VALUE:
            // A closing brace here ends a child of fewer than 4 tokens; the
            // outermost node is known to have at least 4.
            return _fail(kind == MML_TOKEN_CLOSE && !opening_root ? ERR_FEW_TOKENS : ERR_NAME_VALUE);
        case CHILDREN:
            if (kind == MML_TOKEN_OPEN) {
                // Checked for direct children of the root only. It catches a missing closing brace
                // at any level below, since the enclosing direct child then never closes in time.
                // Otherwise parsing could finish with nodes still open and their next links still
                // naming parents.
                if (current == 0 && int64_t(i) >= child_limit)
                    return _fail(ERR_MISPLACED);
                opening_root = false;
                state = NAME;
                return true;
            }
            if (current == 0) {
                // The root may close only on the final token. In "(a b) (c d)" the brace at
                // position 3 of 8 tokens is therefore an error, so a text holds exactly one
                // outermost node.
                if (i != count - 1)
                    return _fail(ERR_CLOSING);
                state = DONE;
                return true;
            }
            {
                // Closing a node takes the parent out of next and clears the link before the node
                // can be seen as a sibling. Its index goes to last_child so that a following
                // sibling can be attached to it.
                MmlNode* n = _node(current);
                NodeIdx parent = n->next;
                n->next = 0;
                last_child = current;
                current = parent;
            }
            return true;
        default:
            return _fail(ERR_CLOSING);
        }
    }

    bool literal(const char* start, uint32_t length) {
        ++index;
        switch (state) {
        case NAME:
            name = start;
            name_length = length;
            state = VALUE;
            return true;
        case VALUE:
            _open_node(start, length);
            state = CHILDREN;
            return true;
        // A third literal, as in "(a b c)", ends here: after the value only nested nodes or the
        // closing brace may follow.
        default:
            return _fail(ERR_LITERAL);
        }
    }
};

// Checks the outermost node's frame, reserves the whole document at once
// (two allocations) and prepares the parser.
bool _begin_parse(MmlDocument* doc, const _Census& census, _Parser& parser) {
    // The smallest node, "(a b)", has exactly 4 tokens. Both checks come before the arrays are
    // reserved, so callers can return on failure without calling _abandon.
    if (census.count < 4) {
        _set_error(doc, ERR_FEW_TOKENS);
        return false;
    }
    if (census.first_kind != MML_TOKEN_OPEN || census.last_kind != MML_TOKEN_CLOSE) {
        _set_error(doc, ERR_BRACES);
        return false;
    }
    // Both fit: a text under 2 GiB holds fewer tokens and literal bytes.
    doc->nodes = darray_create(sizeof(MmlNode), uint32_t(census.opens));
    doc->strings = darray_create(1, uint32_t(census.text_bytes));
    parser.doc = doc;
    parser.count = census.count;
    parser.child_limit = census.child_limit();
    return true;
}

// Drops a half-built tree after a parser error. The message in last_error is left for the caller
// to read.
void _abandon(MmlDocument* doc) {
    darray_free(&doc->nodes);
    darray_free(&doc->strings);
}

// ---- Growth of an edited document ----

uint32_t _checked(uint64_t n) {
    // Callers add sizes in 64 bits and narrow them here, so a sum past 32 bits is noticed instead
    // of wrapping round.
    if (n > UINT32_MAX)
        LOG_ERROR("MML document too large");
    return uint32_t(n);
}

// Appends a zero-terminated text (which may lie in the storage itself) and
// returns its offset.
uint32_t _add_text(MmlDocument* doc, const char* text, size_t length) {
    DArray* s = &doc->strings;
    uint64_t used = s->size;
    uint64_t needed = used + length + 1;
    if (needed > s->reserved) {
        const char* base = static_cast<const char*>(s->data);
        // Reserving may move the pool and leave text pointing at the old block. A text inside the
        // pool is therefore remembered by its offset and found again afterwards.
        bool inside = text >= base && text < base + s->size;
        size_t from = inside ? size_t(text - base) : 0;
        uint64_t room = needed;
        // The first text gets exactly its own size; later ones grow the pool by half until it
        // exceeds the need, so repeated additions don't reallocate each time. With 10 bytes used
        // and 12 needed, room goes from 10 to 15. The step of 1 keeps the loop moving when room is
        // 1.
        if (used) {
            room = used;
            while (room <= needed)
                room += room / 2 ? room / 2 : 1;
        }
        darray_reserve(s, _checked(room));
        if (inside)
            text = static_cast<const char*>(s->data) + from;
    }
    uint32_t offset = s->size;
    memcpy(static_cast<char*>(s->data) + offset, text, length + 1);
    s->size = _checked(needed);
    return offset;
}

// Does no range check. The pointer goes stale when the node array grows, so fetch it again by
// index after creating a node.
MmlNode* _nodeptr(MmlDocument* doc, NodeIdx node) {
    return static_cast<MmlNode*>(doc->nodes.data) + node;
}

// Points into the shared pool, so adding or lengthening any text in the document can invalidate
// it.
const char* _text(MmlDocument* doc, uint32_t offset) {
    return static_cast<const char*>(doc->strings.data) + offset;
}

// Shorter or equal texts overwrite the old one; longer ones are appended.
void _replace_text(MmlDocument* doc, NodeIdx node, bool is_name, const char* text) {
    uint32_t offset = is_name ? _nodeptr(doc, node)->name : _nodeptr(doc, node)->value;
    char* old = static_cast<char*>(doc->strings.data) + offset;
    size_t length = strlen(text);
    // Compares with the current text, not with the room the slot first had. Changing "hello" to
    // "hi" works in place, but a later "hey" is longer than "hi" and is appended. Replaced texts
    // stay in the pool until the document is freed.
    if (length <= strlen(old)) {
        // The new text may be a part of the old one, such as its tail, so the ranges can overlap.
        memmove(old, text, length + 1);
        return;
    }
    offset = _add_text(doc, text, length);
    if (is_name)
        _nodeptr(doc, node)->name = offset;
    else
        _nodeptr(doc, node)->value = offset;
}

// ---- Writing ----

struct _Form {
    uint8_t kind;
    size_t size;  // bytes written, quotes included
};

// Chooses the lightest form that reads back as the same text and gives its exact size without a
// terminating zero. The text a"b has 3 characters, 2 surrounding quotes and 1 backslash, so its
// size is 6.
_Form _measure(const char* text) {
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
    uint32_t flags = 0;
    size_t escapes = 0;
    for (; *s; ++s) {
        uint8_t w = TABLES.write[*s];
        flags |= w;
        // Gives 1 for W_ESCAPE and 0 for the other two kinds.
        escapes += w >> 1;
    }
    size_t length = size_t(reinterpret_cast<const char*>(s) - text);
    // An empty text falls through to the quoted form with size 2; written plain it would leave no
    // token at all.
    if (flags == 0 && length)
        return _Form{W_PLAIN, length};
    return _Form{(flags & 2) ? W_ESCAPE : W_QUOTE, length + 2 + escapes};
}

// The form must come from _measure on the same text, since it fixes how many bytes are copied.
// Returns the position after the last byte and writes no terminating zero.
char* _write_text(char* out, const char* text, const _Form& form) {
    if (form.kind == W_PLAIN) {
        memcpy(out, text, form.size);
        return out + form.size;
    }
    *out++ = '"';
    if (form.kind == W_QUOTE) {
        memcpy(out, text, form.size - 2);
        out += form.size - 2;
    } else {
        for (const char* s = text; *s; ++s) {
            char c = *s;
            switch (c) {
            case '\b': *out++ = '\\'; *out++ = 'b'; break;
            case '\t': *out++ = '\\'; *out++ = 't'; break;
            case '\n': *out++ = '\\'; *out++ = 'n'; break;
            case '\r': *out++ = '\\'; *out++ = 'r'; break;
            case '"': *out++ = '\\'; *out++ = '"'; break;
            case '\\': *out++ = '\\'; *out++ = '\\'; break;
            default: *out++ = c;
            }
        }
    }
    *out++ = '"';
    return out;
}

// Output is produced twice by the same code: once counting bytes, once
// writing them into a buffer of exactly that size.
struct _Counter {
    uint64_t size = 0;
    void put(const char*, size_t n) { size += n; }
    void spaces(size_t n) { size += n; }
    void text(const char* t) { size += _measure(t).size; }
};

// Has the same interface as _Counter but checks no bounds. It fits its buffer only if the tree and
// the compact flag are the same as in the counting pass.
struct _Writer {
    char* out;
    void put(const char* s, size_t n) {
        memcpy(out, s, n);
        out += n;
    }
    void spaces(size_t n) {
        memset(out, ' ', n);
        out += n;
    }
    void text(const char* t) { out = _write_text(out, t, _measure(t)); }
};

// Writes a node up to its children, and closes it right away when it has none. A root a b with one
// child c d becomes "(a b(c d))" in compact form; otherwise each node starts its own line,
// indented by 4 spaces per level.
template <class Out>
void _open(MmlDocument* doc, Out& out, NodeIdx node, uint32_t depth, bool compact) {
    const MmlNode* n = _nodeptr(doc, node);
    if (compact) {
        out.put("(", 1);
    } else {
        out.spaces(size_t(depth) * 4);
        out.put("( ", 2);
    }
    out.text(_text(doc, n->name));
    out.put(" ", 1);
    out.text(_text(doc, n->value));
    if (n->first_child) {
        if (!compact)
            out.put("\n", 1);
    } else if (compact) {
        out.put(")", 1);
    } else {
        out.put(" )\n", 3);
    }
}

// Used only for nodes that had children, with the node's own depth, so the closing brace lines up
// with the opening one.
template <class Out>
void _close(Out& out, uint32_t depth, bool compact) {
    if (compact) {
        out.put(")", 1);
    } else {
        out.spaces(size_t(depth) * 4);
        out.put(")\n", 2);
    }
}

// Pre-order walk from the root without recursion. A tree edited into a
// cycle would never end, so more visits than nodes is fatal.
template <class Out>
void _walk(MmlDocument* doc, Out& out, bool compact) {
    NodeIdx local[WALK_STACK_LOCAL];
    NodeIdx* stack = local;
    uint32_t room = WALK_STACK_LOCAL;
    uint32_t depth = 0;
    uint64_t visits = 0;
    NodeIdx node = 0;
    for (;;) {
        if (++visits > doc->nodes.size)
            LOG_ERROR("MML document has a cycle");
        _open(doc, out, node, depth, compact);
        NodeIdx child = _nodeptr(doc, node)->first_child;
        if (child) {
            // The stack holds the ancestors of the current node, so it grows with nesting and not
            // with the number of nodes. The first block is the local array and must not be passed
            // to mem_free.
            if (depth == room) {
                NodeIdx* grown = static_cast<NodeIdx*>(MEM_ALLOC(sizeof(NodeIdx) * size_t(room) * 2));
                memcpy(grown, stack, sizeof(NodeIdx) * room);
                if (stack != local)
                    mem_free(stack);
                stack = grown;
                room *= 2;
            }
            stack[depth++] = node;
            node = child;
            continue;
        }
        // After a node without children, moves to the next sibling, or climbs and closes parents
        // until one has a sibling. The depth test comes first, so a next link on the root is never
        // followed.
        for (;;) {
            if (depth == 0) {
                if (stack != local)
                    mem_free(stack);
                return;
            }
            NodeIdx next = _nodeptr(doc, node)->next;
            if (next) {
                node = next;
                break;
            }
            node = stack[--depth];
            _close(out, depth, compact);
        }
    }
}

uint64_t _length(MmlDocument* doc, bool compact) {
    _Counter counter;
    _walk(doc, counter, compact);
    return counter.size;
}

// The caller owns the returned zero-terminated text and must release it with mem_free, the
// counterpart of MEM_ALLOC. The tree must not change between the two walks.
char* _serialize(MmlDocument* doc, bool compact) {
    if (doc->nodes.size == 0)
        LOG_ERROR("MML document holds no nodes");
    _Counter counter;
    _walk(doc, counter, compact);
    if (counter.size >= UINT32_MAX)
        LOG_ERROR("MML document too large");
    char* text = static_cast<char*>(MEM_ALLOC(size_t(counter.size) + 1));
    _Writer writer{text};
    _walk(doc, writer, compact);
    *writer.out = '\0';
    return text;
}

}  // namespace

// ---- Document life ----

extern "C" bool _is_whitespace(char c) {
    return TABLES.scan[static_cast<unsigned char>(c)] == C_SPACE;
}

// The node made here must be the first, because index 0 is the root everywhere else. The arrays
// are overwritten without being freed, so a document already in use needs mml_free first.
extern "C" void mml_empty(MmlDocument* doc) {
    doc->nodes = darray_create(sizeof(MmlNode), 0);
    doc->strings = darray_create(1, 0);
    doc->last_error[0] = '\0';
    mml_node(doc, "root", "_");
}

// Texts are copied into the document, so the source may be released after the call. On failure the
// result is false, the reason is in last_error and no partial tree is kept.
extern "C" bool mml_deserialize(MmlDocument* doc, const char* text) {
    doc->nodes = DArray{};
    doc->strings = DArray{};
    doc->last_error[0] = '\0';
    if (!_check_length(doc, text))
        return false;
    // The first pass only counts, so the document is reserved once and the
    // second pass builds it straight from the text, without a token array.
    _Census census;
    if (!_scan(doc, text, census))
        return false;
    _Parser parser{};
    if (!_begin_parse(doc, census, parser))
        return false;
    // The first pass has already accepted the tokens, so a failure here comes from the parser's
    // structural rules.
    if (!_scan(doc, text, parser)) {
        _abandon(doc);
        return false;
    }
    return true;
}

extern "C" void mml_free(MmlDocument* doc) {
    darray_free(&doc->nodes);
    darray_free(&doc->strings);
}

// Has nothing to release, since apart from constant tables and messages the state lives in each
// document.
extern "C" void mml_cleanup(void) {}

extern "C" char* mml_serialize(MmlDocument* doc) {
    return _serialize(doc, false);
}

// Length of the indented form without its terminating zero. A document without nodes gives 0 here,
// whereas serialising one is an error.
extern "C" uint64_t mml_serialized_length(MmlDocument* doc) {
    return doc->nodes.size ? _length(doc, false) : 0;
}

extern "C" char* mml_serialize_compact(MmlDocument* doc) {
    return _serialize(doc, true);
}

extern "C" const char* mml_last_error(MmlDocument* doc) {
    return doc->last_error;
}

// The document only receives the error message; its tree is untouched. On success the caller owns
// the array, and on failure it has already been freed.
extern "C" bool mml_tokenize(MmlDocument* doc, const char* text, DArray* tokens) {
    *tokens = darray_create(sizeof(MmlToken), 300);
    _TokenSink sink{tokens};
    if (!_check_length(doc, text) || !_scan(doc, text, sink)) {
        darray_free(tokens);
        return false;
    }
    return true;
}

// Replays a token array through the same census and parser that mml_deserialize feeds from text.
// The tokens remain the caller's, and the text they point into must still exist during the call.
extern "C" bool mml_parse(MmlDocument* doc, DArray* tokens) {
    doc->nodes = DArray{};
    doc->strings = DArray{};
    const MmlToken* t = static_cast<const MmlToken*>(tokens->data);
    _Census census;
    for (uint32_t i = 0; i < tokens->size; ++i)
        t[i].kind == MML_TOKEN_LITERAL ? census.literal(t[i].start, t[i].length) : census.brace(t[i].kind);
    _Parser parser{};
    if (!_begin_parse(doc, census, parser))
        return false;
    for (uint32_t i = 0; i < tokens->size; ++i) {
        bool ok = t[i].kind == MML_TOKEN_LITERAL ? parser.literal(t[i].start, t[i].length) : parser.brace(t[i].kind);
        if (!ok) {
            _abandon(doc);
            return false;
        }
    }
    return true;
}

// Writes no terminating zero and returns the count, which is at most length. An unknown escape
// yields the character itself, which also covers escaped quotes and backslashes, and a lone
// backslash at the end is kept. The four characters a\nb become three.
extern "C" uint32_t mml_remove_escapes(const char* src, uint32_t length, char* dest) {
    uint32_t written = 0;
    for (uint32_t i = 0; i < length; ++i) {
        char c = src[i];
        if (c == '\\' && i + 1 < length) {
            c = src[++i];
            switch (c) {
            case 'n': c = '\n'; break;
            case 't': c = '\t'; break;
            case 'r': c = '\r'; break;
            case 'b': c = '\b'; break;
            default: break;
            }
        }
        dest[written++] = c;
    }
    return written;
}

// Appends the text as the writer would put it, surrounding quotes included, without a terminating
// zero. The text must not lie in out itself, since growing the array may move it.
extern "C" uint32_t mml_insert_escapes(DArray* out, const char* text) {
    _Form form = _measure(text);
    uint32_t size = _checked(form.size);
    uint32_t at = out->size;
    darray_append_nulls(out, size);
    _write_text(static_cast<char*>(out->data) + at, text, form);
    return size;
}

// ---- Tree ----

extern "C" NodeIdx mml_root(MmlDocument*) {
    return 0;
}

// The new node belongs to no parent until mml_append or mml_insert_after links it, and an unlinked
// node is not written out.
extern "C" NodeIdx mml_node(MmlDocument* doc, const char* name, const char* value) {
    MmlNode n;
    n.name = _add_text(doc, name, strlen(name));
    n.value = _add_text(doc, value, strlen(value));
    n.first_child = 0;
    n.next = 0;
    DArray* nodes = &doc->nodes;
    // Grows by half, with a step of at least 1: room for 4 nodes becomes 6, and an empty array
    // gets room for 1.
    if (nodes->size == nodes->reserved)
        darray_reserve(nodes, _checked(uint64_t(nodes->size) + (nodes->size > 1 ? nodes->size / 2 : 1)));
    NodeIdx idx = nodes->size;
    darray_append(nodes, &n);
    return idx;
}

extern "C" const char* mml_get_name(MmlDocument* doc, NodeIdx node) {
    return _text(doc, _nodeptr(doc, node)->name);
}

extern "C" void mml_set_name(MmlDocument* doc, NodeIdx node, const char* name) {
    _replace_text(doc, node, true, name);
}

extern "C" NodeIdx mml_get_first_child(MmlDocument* doc, NodeIdx node) {
    return _nodeptr(doc, node)->first_child;
}

extern "C" NodeIdx mml_get_next(MmlDocument* doc, NodeIdx node) {
    return _nodeptr(doc, node)->next;
}

extern "C" uint32_t mml_count_children(MmlDocument* doc, NodeIdx node) {
    uint32_t count = 0;
    for (NodeIdx c = _nodeptr(doc, node)->first_child; c; c = _nodeptr(doc, c)->next)
        ++count;
    return count;
}

extern "C" NodeIdx mml_get_child(MmlDocument* doc, NodeIdx node, const char* name) {
    for (NodeIdx c = _nodeptr(doc, node)->first_child; c; c = _nodeptr(doc, c)->next) {
        if (strcmp(_text(doc, _nodeptr(doc, c)->name), name) == 0)
            return c;
    }
    return 0;
}

// Starts after the given node, so mml_get_child followed by repeated calls here visits all
// children that share a name. Returns 0 when there are no more.
extern "C" NodeIdx mml_get_sibling(MmlDocument* doc, NodeIdx node, const char* name) {
    for (NodeIdx c = _nodeptr(doc, node)->next; c; c = _nodeptr(doc, c)->next) {
        if (strcmp(_text(doc, _nodeptr(doc, c)->name), name) == 0)
            return c;
    }
    return 0;
}

// Unlinks the first child with that name and leaves later ones of the same name in place. The
// node, its children and its texts stay in the arrays, so its index can still be linked elsewhere.
extern "C" bool mml_remove_child(MmlDocument* doc, NodeIdx parent, const char* name) {
    NodeIdx prev = 0;
    for (NodeIdx c = _nodeptr(doc, parent)->first_child; c; prev = c, c = _nodeptr(doc, c)->next) {
        MmlNode* n = _nodeptr(doc, c);
        if (strcmp(_text(doc, n->name), name) != 0)
            continue;
        if (prev)
            _nodeptr(doc, prev)->next = n->next;
        else
            _nodeptr(doc, parent)->first_child = n->next;
        // Unlinked for good: linking it again elsewhere must not bring its
        // old siblings along.
        n->next = 0;
        return true;
    }
    return false;
}

// The new node must not be linked anywhere yet, because its next is overwritten. If no child has
// the given name, nothing changes and the result is false.
extern "C" bool mml_insert_after(MmlDocument* doc, NodeIdx parent, NodeIdx new_node, const char* name) {
    NodeIdx at = mml_get_child(doc, parent, name);
    if (!at)
        return false;
    // Must come before the next line, which overwrites the only link to the rest of the list.
    _nodeptr(doc, new_node)->next = _nodeptr(doc, at)->next;
    _nodeptr(doc, at)->next = new_node;
    return true;
}

// Clears the node's next but keeps its children, so a whole subtree can be attached. Finding the
// end walks all existing children, so the cost of each call grows with their number.
extern "C" void mml_append(MmlDocument* doc, NodeIdx parent, NodeIdx node) {
    _nodeptr(doc, node)->next = 0;
    MmlNode* p = _nodeptr(doc, parent);
    if (!p->first_child) {
        p->first_child = node;
        return;
    }
    NodeIdx last = p->first_child;
    while (_nodeptr(doc, last)->next)
        last = _nodeptr(doc, last)->next;
    _nodeptr(doc, last)->next = node;
}

extern "C" MmlNode* mml_get_nodeptr(MmlDocument* doc, NodeIdx node) {
    return _nodeptr(doc, node);
}

extern "C" const char* mml_get_str(MmlDocument* doc, uint32_t offset) {
    return _text(doc, offset);
}

// ---- Values ----

extern "C" const char* mml_getval_str(MmlDocument* doc, NodeIdx node) {
    return _text(doc, _nodeptr(doc, node)->value);
}

// Without a leading number sscanf leaves v alone and the result is 0. Text after the digits is
// ignored, so "12px" gives 12.
extern "C" uint32_t mml_getval_uint(MmlDocument* doc, NodeIdx node) {
    unsigned v = 0;
    sscanf(mml_getval_str(doc, node), "%u", &v);
    return v;
}

extern "C" int32_t mml_getval_int(MmlDocument* doc, NodeIdx node) {
    int v = 0;
    sscanf(mml_getval_str(doc, node), "%d", &v);
    return v;
}

extern "C" bool mml_getval_bool(MmlDocument* doc, NodeIdx node) {
    return strcmp(mml_getval_str(doc, node), "true") == 0;
}

extern "C" float mml_getval_float(MmlDocument* doc, NodeIdx node) {
    float v = 0.0f;
    sscanf(mml_getval_str(doc, node), "%f", &v);
    return v;
}

// A part that is missing stays 0, so "3" gives x 3 and y 0. The comma must directly follow the
// first number, though spaces after it are accepted.
extern "C" Vector2 mml_getval_vec2(MmlDocument* doc, NodeIdx node) {
    Vector2 v = {0.0f, 0.0f};
    sscanf(mml_getval_str(doc, node), "%f,%f", &v.x, &v.y);
    return v;
}

extern "C" RectF mml_getval_rectf(MmlDocument* doc, NodeIdx node) {
    RectF r = {0.0f, 0.0f, 0.0f, 0.0f};
    sscanf(mml_getval_str(doc, node), "%f,%f,%f,%f", &r.left, &r.top, &r.right, &r.bottom);
    return r;
}

// Packs red into the lowest byte and alpha into the highest, so "255,128,0,255" gives 0xFF0080FF.
// Masking keeps a part above 255 from spilling into its neighbour, and a missing alpha reads as 0.
extern "C" Color mml_getval_color(MmlDocument* doc, NodeIdx node) {
    unsigned r = 0, g = 0, b = 0, a = 0;
    sscanf(mml_getval_str(doc, node), "%u,%u,%u,%u", &r, &g, &b, &a);
    return Color((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16) | ((a & 0xFFu) << 24));
}

// The value may be a text of this same document, since _replace_text copes with overlap and with
// the pool moving.
extern "C" void mml_setval_str(MmlDocument* doc, NodeIdx node, const char* value) {
    _replace_text(doc, node, false, value);
}

extern "C" void mml_setval_uint(MmlDocument* doc, NodeIdx node, uint32_t value) {
    char buf[16];
    snprintf(buf, sizeof(buf), "%u", value);
    mml_setval_str(doc, node, buf);
}

// The longest result, -2147483648, takes 11 characters and the terminating zero.
extern "C" void mml_setval_int(MmlDocument* doc, NodeIdx node, int32_t value) {
    char buf[16];
    snprintf(buf, sizeof(buf), "%d", value);
    mml_setval_str(doc, node, buf);
}

extern "C" void mml_setval_bool(MmlDocument* doc, NodeIdx node, bool value) {
    mml_setval_str(doc, node, value ? "true" : "false");
}

// "%f" of the largest float takes 47 characters with its sign.
extern "C" void mml_setval_float(MmlDocument* doc, NodeIdx node, float value) {
    // Six decimals are written, so smaller fractions are lost: 0.0000001 is stored as 0.000000.
    char buf[64];
    snprintf(buf, sizeof(buf), "%f", double(value));
    mml_setval_str(doc, node, buf);
}

extern "C" void mml_setval_vec2(MmlDocument* doc, NodeIdx node, Vector2 value) {
    char buf[128];
    snprintf(buf, sizeof(buf), "%f,%f", double(value.x), double(value.y));
    mml_setval_str(doc, node, buf);
}

// Parts go out in the order mml_getval_rectf reads them. Four numbers of up to 47 characters,
// three commas and the terminating zero need 192 bytes at most.
extern "C" void mml_setval_rectf(MmlDocument* doc, NodeIdx node, RectF value) {
    char buf[256];
    snprintf(buf, sizeof(buf), "%f,%f,%f,%f", double(value.left), double(value.top), double(value.right),
             double(value.bottom));
    mml_setval_str(doc, node, buf);
}

// Unpacks the bytes in the order mml_getval_color packs them, so a colour survives the round trip
// unchanged.
extern "C" void mml_setval_color(MmlDocument* doc, NodeIdx node, Color value) {
    char buf[32];
    snprintf(buf, sizeof(buf), "%hhu,%hhu,%hhu,%hhu", (unsigned char)(value & 0xFF),
             (unsigned char)((value >> 8) & 0xFF), (unsigned char)((value >> 16) & 0xFF),
             (unsigned char)((value >> 24) & 0xFF));
    mml_setval_str(doc, node, buf);
}
