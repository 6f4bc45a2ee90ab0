// JSON value tree with its parser and printer.
//
// Integers and doubles are two types: an Int keeps a 64-bit value plus a sign
// mark so that the whole signed and unsigned 64-bit ranges print exactly; a
// Double always prints in fixed notation with six decimals. Member names are
// looked up without regard to ASCII letter case.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int cJSON_False = 0;
constexpr int cJSON_True = 1;
constexpr int cJSON_NULL = 2;
constexpr int cJSON_Int = 3;
constexpr int cJSON_Double = 4;
constexpr int cJSON_String = 5;
constexpr int cJSON_Array = 6;
constexpr int cJSON_Object = 7;
constexpr int cJSON_IsReference = 256;

// Deepest nesting of Arrays and Objects the parser accepts; deeper text is a
// syntax error rather than a descent without bound.
constexpr int cJSON_MaxDepth = 128;

struct cJSON {
    cJSON *next; // next sibling, null at the end
    cJSON *prev; // previous sibling, null for the first
    cJSON *child; // first element or member of an Array or Object
    int type; // cJSON_False .. cJSON_Object, plus cJSON_IsReference
    char *text; // text of a String (owned)
    uint64_t intValue; // Int value, negative ones in two's complement
    double doubleValue; // Double value; for an Int the same number
    int sign; // -1: the Int is signed; anything else: unsigned
    char *name; // member name inside an Object (owned)
};

struct cJSON_Hooks {
    void *(*malloc_fn)(size_t size);
    void (*free_fn)(void *ptr);
};

// Every allocation of the module goes through these, printed texts included.
extern void *(*cJSON_malloc)(size_t size);
extern void (*cJSON_free)(void *ptr);

// Replaces the two memory functions; null restores malloc and free.
void cJSON_InitHooks(cJSON_Hooks *hooks);

// Parses one value; text after it is not examined. Null on a syntax error or
// lack of memory, with the error position set (per thread).
cJSON *cJSON_Parse(const char *value);
// The same, and end is set to the first byte after the value and the white
// space that follows it.
cJSON *cJSON_ParseWithEnd(const char *value, const char **end);

// Why a received text was refused by cJSON_ParseReceived.
enum class cJSON_Refusal {
    None,
    // no JSON value (or no memory)
    Syntax,
    // nested deeper than cJSON_MaxDepth
    Depth,
    // a number the tree cannot hold: an integer beyond 64 bits, a non-zero
    // number that reads as 0 or as infinity
    Number,
    // an object names a member twice (letter case ignored, as the lookups
    // compare names)
    RepeatedName,
    // something other than white space after the value
    TrailingText,
};

// Reads a received message once, as every handler will read it: one value
// and nothing after it, no member name repeated, numbers held as written, and
// strictly JSON (a string ends with its quote, a number has its digits).
// Null when refused, with the reason in refusal (may be null).
cJSON *cJSON_ParseReceived(const char *value, cJSON_Refusal *refusal);
const char *cJSON_GetErrorPtr();

// New texts, to be released with cJSON_free; null on lack of memory.
char *cJSON_Print(const cJSON *item);
char *cJSON_PrintUnformatted(const cJSON *item);

// Frees the node with everything it owns, then its following siblings.
void cJSON_Delete(cJSON *c);

int cJSON_GetArraySize(const cJSON *array);
cJSON *cJSON_GetArrayItem(const cJSON *array, int item);
cJSON *cJSON_GetObjectItem(const cJSON *object, const char *name);

// The add and replace functions return 1 when the item was linked in; when
// they return 0 the item still belongs to the caller.
int cJSON_AddItemToArray(cJSON *array, cJSON *item);
int cJSON_AddItemToArrayHead(cJSON *array, cJSON *item);
int cJSON_AddItemToObject(cJSON *object, const char *name, cJSON *item);
int cJSON_AddItemReferenceToArray(cJSON *array, cJSON *item);
int cJSON_AddItemReferenceToObject(cJSON *object, const char *name, cJSON *item);

cJSON *cJSON_DetachItemFromArray(cJSON *array, int which);
void cJSON_DeleteItemFromArray(cJSON *array, int which);
cJSON *cJSON_DetachItemFromObject(cJSON *object, const char *name);
void cJSON_DeleteItemFromObject(cJSON *object, const char *name);

int cJSON_ReplaceItemInArray(cJSON *array, int which, cJSON *newitem);
int cJSON_ReplaceItemInObject(cJSON *object, const char *name, cJSON *newitem);

cJSON *cJSON_CreateNull();
cJSON *cJSON_CreateTrue();
cJSON *cJSON_CreateFalse();
cJSON *cJSON_CreateBool(int b);
cJSON *cJSON_CreateInt(uint64_t num, int sign);
cJSON *cJSON_CreateDouble(double num, int sign);
cJSON *cJSON_CreateString(const char *string);
cJSON *cJSON_CreateArray();
cJSON *cJSON_CreateObject();

cJSON *cJSON_CreateIntArray(const int *numbers, int count);
cJSON *cJSON_CreateFloatArray(const float *numbers, int count);
cJSON *cJSON_CreateDoubleArray(const double *numbers, int count);
cJSON *cJSON_CreateStringArray(const char *const *strings, int count);
