/* cJSON's functions, exported by this module as the module's users expect.

   On the platform cJSON is compiled into cfgjson.dll. Here it comes from the system's shared
   cJSON library, which this module depends on, so each function is defined here and hands the
   call on to the library's own definition, found once through the already loaded library. */
#define CJSON_API_VISIBILITY 1
#include <cjson/cJSON.h>

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

#ifndef CJSON_SONAME
// The guard lets the build name a different library file.
#define CJSON_SONAME "libcjson.so.1"
#endif

/* The library's definition of name; a missing one stops the process, as an unresolved import
   would stop it at load time on the platform. */
static void *cjson_library(void) {
    // RTLD_NOLOAD yields a handle only if the library is already in the process; otherwise the
    // next line loads it. The handle is never closed, which keeps the cached function addresses
    // valid.
    void *library = dlopen(CJSON_SONAME, RTLD_NOW | RTLD_NOLOAD);
    return library != NULL ? library : dlopen(CJSON_SONAME, RTLD_NOW);
}

// Looks in the library's own handle and not in the global scope, because this module exports the
// same names: a global search could find the forwarder itself, which would then call itself
// without end.
static void *cjson_library_symbol(const char *name) {
    static void *const library = cjson_library();
    // A library that could not be opened takes the same exit as a missing function.
    void *symbol = library != NULL ? dlsym(library, name) : NULL;

    if (symbol == NULL) {
        fprintf(stderr, "cfgjson: cJSON function %s not found\n", name);
        // The forwarders have no common way to report an error, so none of them ever gets a NULL
        // target to call.
        abort();
    }
    return symbol;
}

/* Each forwarder looks its target up once (a thread-safe local static). */
#define CJSON_REAL(name)                                                                         \
    ([]() {                                                                                      \
        static const auto real = reinterpret_cast<decltype(&name)>(cjson_library_symbol(#name)); \
        return real;                                                                             \
    }())

extern "C" {

// The pattern for all forwarders: CJSON_REAL takes the function's type from the cJSON header and
// looks the name up on the first call, not at load. A function absent from the library therefore
// stops the process only once it is used.
CJSON_PUBLIC(const char *) cJSON_Version(void) {
    return CJSON_REAL(cJSON_Version)();
}

// The hooks live in the library and affect all its users in the process. Memory allocated before a
// change would be freed by the new function, so set them before creating items.
CJSON_PUBLIC(void) cJSON_InitHooks(cJSON_Hooks *hooks) {
    CJSON_REAL(cJSON_InitHooks)(hooks);
}

// The caller owns the tree and releases it with cJSON_Delete; NULL means the text did not parse.
CJSON_PUBLIC(cJSON *) cJSON_Parse(const char *value) {
    return CJSON_REAL(cJSON_Parse)(value);
}

// Reads at most buffer_length bytes, so the text needs no NUL.
CJSON_PUBLIC(cJSON *) cJSON_ParseWithLength(const char *value, size_t buffer_length) {
    return CJSON_REAL(cJSON_ParseWithLength)(value, buffer_length);
}

// With require_null_terminated set, anything but blanks after the JSON value makes the parse fail.
CJSON_PUBLIC(cJSON *)
cJSON_ParseWithOpts(const char *value, const char **return_parse_end, cJSON_bool require_null_terminated) {
    return CJSON_REAL(cJSON_ParseWithOpts)(value, return_parse_end, require_null_terminated);
}

CJSON_PUBLIC(cJSON *)
cJSON_ParseWithLengthOpts(const char *value, size_t buffer_length, const char **return_parse_end,
                          cJSON_bool require_null_terminated) {
    return CJSON_REAL(cJSON_ParseWithLengthOpts)(value, buffer_length, return_parse_end, require_null_terminated);
}

// The returned text is allocated by the library and has to be released with cJSON_free.
CJSON_PUBLIC(char *) cJSON_Print(const cJSON *item) {
    return CJSON_REAL(cJSON_Print)(item);
}

CJSON_PUBLIC(char *) cJSON_PrintUnformatted(const cJSON *item) {
    return CJSON_REAL(cJSON_PrintUnformatted)(item);
}

// prebuffer is a first guess at the size; the buffer grows if the text needs more.
CJSON_PUBLIC(char *) cJSON_PrintBuffered(const cJSON *item, int prebuffer, cJSON_bool fmt) {
    return CJSON_REAL(cJSON_PrintBuffered)(item, prebuffer, fmt);
}

// Prints into the caller's memory and returns false if the text does not fit.
CJSON_PUBLIC(cJSON_bool) cJSON_PrintPreallocated(cJSON *item, char *buffer, const int length, const cJSON_bool format) {
    return CJSON_REAL(cJSON_PrintPreallocated)(item, buffer, length, format);
}

// Frees the children and also the siblings that follow, so an item inside a tree must be detached
// first.
CJSON_PUBLIC(void) cJSON_Delete(cJSON *item) {
    CJSON_REAL(cJSON_Delete)(item);
}

CJSON_PUBLIC(int) cJSON_GetArraySize(const cJSON *array) {
    return CJSON_REAL(cJSON_GetArraySize)(array);
}

// Walks from the first child on each call, so a loop over a long array is cheaper along the child
// and next pointers.
CJSON_PUBLIC(cJSON *) cJSON_GetArrayItem(const cJSON *array, int index) {
    return CJSON_REAL(cJSON_GetArrayItem)(array, index);
}

// Compares keys without regard to case; the next function compares them exactly.
CJSON_PUBLIC(cJSON *) cJSON_GetObjectItem(const cJSON *const object, const char *const string) {
    return CJSON_REAL(cJSON_GetObjectItem)(object, string);
}

CJSON_PUBLIC(cJSON *) cJSON_GetObjectItemCaseSensitive(const cJSON *const object, const char *const string) {
    return CJSON_REAL(cJSON_GetObjectItemCaseSensitive)(object, string);
}

CJSON_PUBLIC(cJSON_bool) cJSON_HasObjectItem(const cJSON *object, const char *string) {
    return CJSON_REAL(cJSON_HasObjectItem)(object, string);
}

// Refers to the latest parse in the whole process, so a parse on another thread can replace it. It
// points into the parsed text and is valid only as long as that text.
CJSON_PUBLIC(const char *) cJSON_GetErrorPtr(void) {
    return CJSON_REAL(cJSON_GetErrorPtr)();
}

// The string stays the property of the item; an item of another type gives NULL.
CJSON_PUBLIC(char *) cJSON_GetStringValue(const cJSON *const item) {
    return CJSON_REAL(cJSON_GetStringValue)(item);
}

// An item that is no number gives NaN, which compares unequal even to itself.
CJSON_PUBLIC(double) cJSON_GetNumberValue(const cJSON *const item) {
    return CJSON_REAL(cJSON_GetNumberValue)(item);
}

// This and the other type tests accept NULL and answer false, so a lookup result can be passed
// straight in.
CJSON_PUBLIC(cJSON_bool) cJSON_IsInvalid(const cJSON *const item) {
    return CJSON_REAL(cJSON_IsInvalid)(item);
}

CJSON_PUBLIC(cJSON_bool) cJSON_IsFalse(const cJSON *const item) {
    return CJSON_REAL(cJSON_IsFalse)(item);
}

CJSON_PUBLIC(cJSON_bool) cJSON_IsTrue(const cJSON *const item) {
    return CJSON_REAL(cJSON_IsTrue)(item);
}

CJSON_PUBLIC(cJSON_bool) cJSON_IsBool(const cJSON *const item) {
    return CJSON_REAL(cJSON_IsBool)(item);
}

CJSON_PUBLIC(cJSON_bool) cJSON_IsNull(const cJSON *const item) {
    return CJSON_REAL(cJSON_IsNull)(item);
}

CJSON_PUBLIC(cJSON_bool) cJSON_IsNumber(const cJSON *const item) {
    return CJSON_REAL(cJSON_IsNumber)(item);
}

CJSON_PUBLIC(cJSON_bool) cJSON_IsString(const cJSON *const item) {
    return CJSON_REAL(cJSON_IsString)(item);
}

CJSON_PUBLIC(cJSON_bool) cJSON_IsArray(const cJSON *const item) {
    return CJSON_REAL(cJSON_IsArray)(item);
}

CJSON_PUBLIC(cJSON_bool) cJSON_IsObject(const cJSON *const item) {
    return CJSON_REAL(cJSON_IsObject)(item);
}

CJSON_PUBLIC(cJSON_bool) cJSON_IsRaw(const cJSON *const item) {
    return CJSON_REAL(cJSON_IsRaw)(item);
}

// A created item belongs to the caller until it is added to an array or object.
CJSON_PUBLIC(cJSON *) cJSON_CreateNull(void) {
    return CJSON_REAL(cJSON_CreateNull)();
}

CJSON_PUBLIC(cJSON *) cJSON_CreateTrue(void) {
    return CJSON_REAL(cJSON_CreateTrue)();
}

CJSON_PUBLIC(cJSON *) cJSON_CreateFalse(void) {
    return CJSON_REAL(cJSON_CreateFalse)();
}

CJSON_PUBLIC(cJSON *) cJSON_CreateBool(cJSON_bool boolean) {
    return CJSON_REAL(cJSON_CreateBool)(boolean);
}

CJSON_PUBLIC(cJSON *) cJSON_CreateNumber(double num) {
    return CJSON_REAL(cJSON_CreateNumber)(num);
}

// Copies the string, so the caller's text may go away afterwards.
CJSON_PUBLIC(cJSON *) cJSON_CreateString(const char *string) {
    return CJSON_REAL(cJSON_CreateString)(string);
}

// The text is printed as it stands, without quoting or checking, so it has to be valid JSON by
// itself.
CJSON_PUBLIC(cJSON *) cJSON_CreateRaw(const char *raw) {
    return CJSON_REAL(cJSON_CreateRaw)(raw);
}

CJSON_PUBLIC(cJSON *) cJSON_CreateArray(void) {
    return CJSON_REAL(cJSON_CreateArray)();
}

CJSON_PUBLIC(cJSON *) cJSON_CreateObject(void) {
    return CJSON_REAL(cJSON_CreateObject)();
}

// Stores the pointer without a copy; the string must outlive the item and is not freed with it.
CJSON_PUBLIC(cJSON *) cJSON_CreateStringReference(const char *string) {
    return CJSON_REAL(cJSON_CreateStringReference)(string);
}

// The children stay with their first owner, which has to outlive the reference.
CJSON_PUBLIC(cJSON *) cJSON_CreateObjectReference(const cJSON *child) {
    return CJSON_REAL(cJSON_CreateObjectReference)(child);
}

CJSON_PUBLIC(cJSON *) cJSON_CreateArrayReference(const cJSON *child) {
    return CJSON_REAL(cJSON_CreateArrayReference)(child);
}

// A NULL array or a negative count gives NULL; the numbers are copied into new items.
CJSON_PUBLIC(cJSON *) cJSON_CreateIntArray(const int *numbers, int count) {
    return CJSON_REAL(cJSON_CreateIntArray)(numbers, count);
}

CJSON_PUBLIC(cJSON *) cJSON_CreateFloatArray(const float *numbers, int count) {
    return CJSON_REAL(cJSON_CreateFloatArray)(numbers, count);
}

CJSON_PUBLIC(cJSON *) cJSON_CreateDoubleArray(const double *numbers, int count) {
    return CJSON_REAL(cJSON_CreateDoubleArray)(numbers, count);
}

CJSON_PUBLIC(cJSON *) cJSON_CreateStringArray(const char *const *strings, int count) {
    return CJSON_REAL(cJSON_CreateStringArray)(strings, count);
}

// On success the array takes over the item and frees it later; on false the caller still owns it.
CJSON_PUBLIC(cJSON_bool) cJSON_AddItemToArray(cJSON *array, cJSON *item) {
    return CJSON_REAL(cJSON_AddItemToArray)(array, item);
}

// Does not look for an existing key, so adding the same one twice leaves two members, of which a
// lookup finds the first.
CJSON_PUBLIC(cJSON_bool) cJSON_AddItemToObject(cJSON *object, const char *string, cJSON *item) {
    return CJSON_REAL(cJSON_AddItemToObject)(object, string, item);
}

// Keeps the key's pointer instead of a copy, which suits literals and other strings that outlive
// the item.
CJSON_PUBLIC(cJSON_bool) cJSON_AddItemToObjectCS(cJSON *object, const char *string, cJSON *item) {
    return CJSON_REAL(cJSON_AddItemToObjectCS)(object, string, item);
}

// Adds a reference, so an item that already belongs to one tree can appear in a second without
// being freed twice.
CJSON_PUBLIC(cJSON_bool) cJSON_AddItemReferenceToArray(cJSON *array, cJSON *item) {
    return CJSON_REAL(cJSON_AddItemReferenceToArray)(array, item);
}

CJSON_PUBLIC(cJSON_bool) cJSON_AddItemReferenceToObject(cJSON *object, const char *string, cJSON *item) {
    return CJSON_REAL(cJSON_AddItemReferenceToObject)(object, string, item);
}

// Takes the item out without freeing it; from then on the caller has to delete it or add it
// elsewhere.
CJSON_PUBLIC(cJSON *) cJSON_DetachItemViaPointer(cJSON *parent, cJSON *const item) {
    return CJSON_REAL(cJSON_DetachItemViaPointer)(parent, item);
}

CJSON_PUBLIC(cJSON *) cJSON_DetachItemFromArray(cJSON *array, int which) {
    return CJSON_REAL(cJSON_DetachItemFromArray)(array, which);
}

// Detaches and deletes in one step, so pointers to the item are dead afterwards.
CJSON_PUBLIC(void) cJSON_DeleteItemFromArray(cJSON *array, int which) {
    CJSON_REAL(cJSON_DeleteItemFromArray)(array, which);
}

CJSON_PUBLIC(cJSON *) cJSON_DetachItemFromObject(cJSON *object, const char *string) {
    return CJSON_REAL(cJSON_DetachItemFromObject)(object, string);
}

CJSON_PUBLIC(cJSON *) cJSON_DetachItemFromObjectCaseSensitive(cJSON *object, const char *string) {
    return CJSON_REAL(cJSON_DetachItemFromObjectCaseSensitive)(object, string);
}

CJSON_PUBLIC(void) cJSON_DeleteItemFromObject(cJSON *object, const char *string) {
    CJSON_REAL(cJSON_DeleteItemFromObject)(object, string);
}

CJSON_PUBLIC(void) cJSON_DeleteItemFromObjectCaseSensitive(cJSON *object, const char *string) {
    CJSON_REAL(cJSON_DeleteItemFromObjectCaseSensitive)(object, string);
}

// Later elements move up by one; an index past the end appends.
CJSON_PUBLIC(cJSON_bool) cJSON_InsertItemInArray(cJSON *array, int which, cJSON *newitem) {
    return CJSON_REAL(cJSON_InsertItemInArray)(array, which, newitem);
}

// The old item is deleted and the replacement takes its place in the list.
CJSON_PUBLIC(cJSON_bool) cJSON_ReplaceItemViaPointer(cJSON *const parent, cJSON *const item, cJSON *replacement) {
    return CJSON_REAL(cJSON_ReplaceItemViaPointer)(parent, item, replacement);
}

CJSON_PUBLIC(cJSON_bool) cJSON_ReplaceItemInArray(cJSON *array, int which, cJSON *newitem) {
    return CJSON_REAL(cJSON_ReplaceItemInArray)(array, which, newitem);
}

CJSON_PUBLIC(cJSON_bool) cJSON_ReplaceItemInObject(cJSON *object, const char *string, cJSON *newitem) {
    return CJSON_REAL(cJSON_ReplaceItemInObject)(object, string, newitem);
}

CJSON_PUBLIC(cJSON_bool) cJSON_ReplaceItemInObjectCaseSensitive(cJSON *object, const char *string, cJSON *newitem) {
    return CJSON_REAL(cJSON_ReplaceItemInObjectCaseSensitive)(object, string, newitem);
}

// With recurse 0 only the item itself is copied, without its children.
CJSON_PUBLIC(cJSON *) cJSON_Duplicate(const cJSON *item, cJSON_bool recurse) {
    return CJSON_REAL(cJSON_Duplicate)(item, recurse);
}

// case_sensitive concerns the keys of objects; string values are always compared exactly.
CJSON_PUBLIC(cJSON_bool) cJSON_Compare(const cJSON *const a, const cJSON *const b, const cJSON_bool case_sensitive) {
    return CJSON_REAL(cJSON_Compare)(a, b, case_sensitive);
}

// Changes the text in place, so it needs writable memory and a closing NUL; a string literal will
// not do.
CJSON_PUBLIC(void) cJSON_Minify(char *json) {
    CJSON_REAL(cJSON_Minify)(json);
}

// The Add...ToObject helpers create the item and attach it in one step. The result belongs to the
// object and is not to be deleted separately; NULL means nothing was added.
CJSON_PUBLIC(cJSON *) cJSON_AddNullToObject(cJSON *const object, const char *const name) {
    return CJSON_REAL(cJSON_AddNullToObject)(object, name);
}

CJSON_PUBLIC(cJSON *) cJSON_AddTrueToObject(cJSON *const object, const char *const name) {
    return CJSON_REAL(cJSON_AddTrueToObject)(object, name);
}

CJSON_PUBLIC(cJSON *) cJSON_AddFalseToObject(cJSON *const object, const char *const name) {
    return CJSON_REAL(cJSON_AddFalseToObject)(object, name);
}

CJSON_PUBLIC(cJSON *) cJSON_AddBoolToObject(cJSON *const object, const char *const name, const cJSON_bool boolean) {
    return CJSON_REAL(cJSON_AddBoolToObject)(object, name, boolean);
}

CJSON_PUBLIC(cJSON *) cJSON_AddNumberToObject(cJSON *const object, const char *const name, const double number) {
    return CJSON_REAL(cJSON_AddNumberToObject)(object, name, number);
}

CJSON_PUBLIC(cJSON *) cJSON_AddStringToObject(cJSON *const object, const char *const name, const char *const string) {
    return CJSON_REAL(cJSON_AddStringToObject)(object, name, string);
}

CJSON_PUBLIC(cJSON *) cJSON_AddRawToObject(cJSON *const object, const char *const name, const char *const raw) {
    return CJSON_REAL(cJSON_AddRawToObject)(object, name, raw);
}

CJSON_PUBLIC(cJSON *) cJSON_AddObjectToObject(cJSON *const object, const char *const name) {
    return CJSON_REAL(cJSON_AddObjectToObject)(object, name);
}

CJSON_PUBLIC(cJSON *) cJSON_AddArrayToObject(cJSON *const object, const char *const name) {
    return CJSON_REAL(cJSON_AddArrayToObject)(object, name);
}

// Sets both number fields; the integer one is limited to the int range, so 3000000000 is stored
// there as 2147483647.
CJSON_PUBLIC(double) cJSON_SetNumberHelper(cJSON *object, double number) {
    return CJSON_REAL(cJSON_SetNumberHelper)(object, number);
}

// May move the string to new memory, so use the returned pointer and drop earlier ones.
CJSON_PUBLIC(char *) cJSON_SetValuestring(cJSON *object, const char *valuestring) {
    return CJSON_REAL(cJSON_SetValuestring)(object, valuestring);
}

// Uses the allocator set through cJSON_InitHooks, so this memory goes back through cJSON_free and
// not plain free.
CJSON_PUBLIC(void *) cJSON_malloc(size_t size) {
    return CJSON_REAL(cJSON_malloc)(size);
}

CJSON_PUBLIC(void) cJSON_free(void *object) {
    CJSON_REAL(cJSON_free)(object);
}

}  // extern "C"
