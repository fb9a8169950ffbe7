/* MML: the engine's text markup for descriptions.

   A document is a tree of nodes, each with a name, a value (both text) and
   an ordered list of children. Text form:

       ( root _
           ( a 1 )
           ( b "two words"  # comment to the end of the line
               ( c 3 )
           )
       )

   Nodes live in one array and all texts in one byte array, addressed by
   index and offset, so a document moves freely when it grows. Pointers
   returned by mml_get_name, mml_getval_str, mml_get_str and
   mml_get_nodeptr stay valid only until the next operation that adds a node
   or a text to the same document. Storage only grows: unlinked nodes and
   replaced texts stay until mml_free. */
#ifndef TREVAN_MML_H
#define TREVAN_MML_H

#include <stdbool.h>
#include <stdint.h>

#include "darray.h"
#include "geometry.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Index of a node; 0 is the root and also means "no node" in links and
   search results (the root is never a child or a sibling). */
typedef uint32_t NodeIdx;

typedef struct {
    uint32_t name;         /* offset of the name in the document's strings */
    uint32_t value;        /* offset of the value */
    NodeIdx first_child;   /* 0: none */
    NodeIdx next;          /* next sibling, 0: none */
} MmlNode;

typedef struct {
    DArray nodes;          /* MmlNode */
    DArray strings;        /* zero-terminated names and values */
    char last_error[128];
} MmlDocument;

enum { MML_TOKEN_OPEN = 0, MML_TOKEN_CLOSE = 1, MML_TOKEN_LITERAL = 2 };

typedef struct {
    int32_t kind;          /* MML_TOKEN_* */
    const char* start;     /* first character of a literal in the text; null for braces */
    uint32_t length;       /* characters of a literal, 0 for braces */
} MmlToken;

/* ---- Document life ---- */

/* A document holding only the root, named "root" with value "_". */
void mml_empty(MmlDocument* doc);
/* Reads a document from text. On failure the document holds nothing to free,
   mml_last_error tells why and false is returned. */
bool mml_deserialize(MmlDocument* doc, const char* text);
void mml_free(MmlDocument* doc);
void mml_cleanup(void);
/* Indented and compact text of the whole tree; the caller frees it with
   mem_free. */
char* mml_serialize(MmlDocument* doc);
char* mml_serialize_compact(MmlDocument* doc);
/* The length of mml_serialize's text, without making it; a length of
   UINT32_MAX or more is too large to write (mml_serialize ends the process). */
uint64_t mml_serialized_length(MmlDocument* doc);
const char* mml_last_error(MmlDocument* doc);

/* The reading steps on their own. mml_tokenize creates *tokens (pointing
   into text); on failure the array is already freed. mml_parse initialises
   the document from the tokens like mml_deserialize does (the document must
   not hold arrays yet); the caller frees the token array afterwards. */
bool mml_tokenize(MmlDocument* doc, const char* text, DArray* tokens);
bool mml_parse(MmlDocument* doc, DArray* tokens);

/* Tab, line feed, form feed, carriage return and space. */
bool _is_whitespace(char c);

/* Copies length characters with escapes replaced (\n \t \r \b, a backslash
   before any other character gives that character); returns the characters
   written. A backslash that ends the source is kept. */
uint32_t mml_remove_escapes(const char* src, uint32_t length, char* dest);
/* Appends text in its written form (quoted and escaped where needed) to a
   byte array; returns the bytes appended. */
uint32_t mml_insert_escapes(DArray* out, const char* text);

/* ---- Tree ---- */

NodeIdx mml_root(MmlDocument* doc);
/* A new node, not yet linked into the tree. */
NodeIdx mml_node(MmlDocument* doc, const char* name, const char* value);
const char* mml_get_name(MmlDocument* doc, NodeIdx node);
void mml_set_name(MmlDocument* doc, NodeIdx node, const char* name);
NodeIdx mml_get_first_child(MmlDocument* doc, NodeIdx node);
NodeIdx mml_get_next(MmlDocument* doc, NodeIdx node);
uint32_t mml_count_children(MmlDocument* doc, NodeIdx node);
/* First child with exactly that name, else 0. */
NodeIdx mml_get_child(MmlDocument* doc, NodeIdx node, const char* name);
/* First later sibling with exactly that name, else 0. */
NodeIdx mml_get_sibling(MmlDocument* doc, NodeIdx node, const char* name);
/* Unlinks the first child with that name; the node stays in the document. */
bool mml_remove_child(MmlDocument* doc, NodeIdx parent, const char* name);
/* Links new_node right after the parent's first child with that name. */
bool mml_insert_after(MmlDocument* doc, NodeIdx parent, NodeIdx new_node, const char* name);
/* Links node as the parent's last child. */
void mml_append(MmlDocument* doc, NodeIdx parent, NodeIdx node);
MmlNode* mml_get_nodeptr(MmlDocument* doc, NodeIdx node);
const char* mml_get_str(MmlDocument* doc, uint32_t offset);

/* ---- Values ----
   Getters scan the value text ("%u", "%d", "%f", "%f,%f",
   "%f,%f,%f,%f" as left, top, right, bottom, "%u,%u,%u,%u" as red, green,
   blue, alpha); parts the text does not provide are 0. A bool is true
   exactly for "true". Setters print the same forms ("%f": six decimals). */

const char* mml_getval_str(MmlDocument* doc, NodeIdx node);
uint32_t mml_getval_uint(MmlDocument* doc, NodeIdx node);
int32_t mml_getval_int(MmlDocument* doc, NodeIdx node);
bool mml_getval_bool(MmlDocument* doc, NodeIdx node);
float mml_getval_float(MmlDocument* doc, NodeIdx node);
Vector2 mml_getval_vec2(MmlDocument* doc, NodeIdx node);
RectF mml_getval_rectf(MmlDocument* doc, NodeIdx node);
Color mml_getval_color(MmlDocument* doc, NodeIdx node);

void mml_setval_str(MmlDocument* doc, NodeIdx node, const char* value);
void mml_setval_uint(MmlDocument* doc, NodeIdx node, uint32_t value);
void mml_setval_int(MmlDocument* doc, NodeIdx node, int32_t value);
void mml_setval_bool(MmlDocument* doc, NodeIdx node, bool value);
void mml_setval_float(MmlDocument* doc, NodeIdx node, float value);
void mml_setval_vec2(MmlDocument* doc, NodeIdx node, Vector2 value);
void mml_setval_rectf(MmlDocument* doc, NodeIdx node, RectF value);
void mml_setval_color(MmlDocument* doc, NodeIdx node, Color value);

#ifdef __cplusplus
}
#endif

#endif
