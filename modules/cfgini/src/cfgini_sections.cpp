/* Counting and walking the sections of a file and the keys of a section. */
#include "cfgini_internal.h"

/* A list read with GetPrivateProfileSection(Names)A: the texts up to the empty one. */
static int CountTexts(const char *buffer) {
    int count = 0;
    // An empty first text means an empty list, so a buffer that starts with NUL gives 0.
    while (*buffer != '\0') {
        count++;
        // Steps over the text and its NUL. For "a", "bc" and the closing empty text the pointer
        // moves 2, then 3 bytes, lands on the last NUL and the count is 2.
        buffer += strlen(buffer) + 1;
    }
    return count;
}

/* Reads the section names into a new buffer of CFGINI_NAMES_BUFFER bytes; NULL (logged) when
   the buffer cannot be had or the names do not fit it. */
static char *ReadSectionNames(cfgini_config *config) {
    char *names = (char *)__MemAlloc(CFGINI_NAMES_BUFFER, "ReadSectionNames", __LINE__);
    DWORD length;

    if (names == NULL) {
        LogPrint("Err: %s %d", __FILE__, __LINE__);
        return NULL;
    }
    length = GetPrivateProfileSectionNamesA(names, CFGINI_NAMES_BUFFER, config->path);
    // The profile call reports a list that did not fit by returning the buffer size minus 2, here
    // 259998, so reaching that value means names were cut off.
    if (length >= CFGINI_NAMES_BUFFER - 2) {
        // The box blocks the calling thread until someone closes it; only then are the log line
        // written and the buffer freed.
        MessageBoxA(NULL, "long sec name !", "", MB_OK);
        LogPrint("Err: %s %d", __FILE__, __LINE__);
        __MemFree(names, "ReadSectionNames", __LINE__);
        return NULL;
    }
    return names;
}

/* Reads the lines of a section into a new buffer of CFGINI_SECTION_BUFFER bytes. */
static char *ReadSectionLines(cfgini_config *config, const char *section) {
    char *lines = (char *)__MemAlloc(CFGINI_SECTION_BUFFER, "ReadSectionLines", __LINE__);
    DWORD length;

    if (lines == NULL) {
        LogPrint("Err: %s %d", __FILE__, __LINE__);
        return NULL;
    }
    length = GetPrivateProfileSectionA(section, lines, CFGINI_SECTION_BUFFER, config->path);
    // The same size-minus-2 signal as for the names, here 519998; a section cut short is refused
    // as a whole.
    if (length >= CFGINI_SECTION_BUFFER - 2) {
        MessageBoxA(NULL, "long key name !", "", MB_OK);
        LogPrint("Err: %s %d", __FILE__, __LINE__);
        __MemFree(lines, "ReadSectionLines", __LINE__);
        return NULL;
    }
    return lines;
}

// count is checked on its own first so that it can be set to 0 before anything else fails; a
// caller that ignores the result then still sees 0.
int GetSectionCount(cfgini_config *config, int *count) {
    char *names;

    if (count == NULL) {
        LogPrint("Err: %s %d", __FILE__, __LINE__);
        return __LINE__;
    }
    *count = 0;
    if (config == NULL) {
        LogPrint("Err: %s %d", __FILE__, __LINE__);
        return __LINE__;
    }
    names = ReadSectionNames(config);
    if (names == NULL) return __LINE__;
    *count = CountTexts(names);
    __MemFree(names, "GetSectionCount", __LINE__);
    return 0;
}

// Despite its name this returns no section but a snapshot of all names, placed before the first
// one. GetNextSection then hands them out one by one. NULL means failure, whereas a file without
// sections gives the shared empty list. A caller that stops before the end has to release the list
// with FreeList.
cfgini_list *GetFirstSection(cfgini_config *config) {
    cfgini_list *list;
    char *names;

    if (config == NULL) {
        LogPrint("Err: %s %d", __FILE__, __LINE__);
        return NULL;
    }
    names = ReadSectionNames(config);
    if (names == NULL) return NULL;
    list = list_New();
    if (list == NULL) {
        __MemFree(names, "GetFirstSection", __LINE__);
        return NULL;
    }
    for (const char *name = names; *name != '\0'; name += strlen(name) + 1) {
        /* A name too long for the caller's 260 bytes fails the list rather than being cut. */
        if (list_AddItem(list, name) != 0) {
            LogPrint("Err: %s %d", __FILE__, __LINE__);
            list_Delete(list);
            __MemFree(names, "GetFirstSection", __LINE__);
            return NULL;
        }
    }
    // The list holds its own copies of the names, so the buffer can go before the list is
    // returned.
    __MemFree(names, "GetFirstSection", __LINE__);
    return list_Done(list);
}

/* One step of a walk: the next name into out, or NULL (and the list freed) at its end. */
static cfgini_list *NextName(cfgini_list *list, char out[CFGINI_TEXT_MAX], const char *empty_message) {
    // This must return before the code below, which writes to cursor and taken: the shared empty
    // list is constant. Unlike the normal end of a walk, this case is logged as an error.
    if (list->total == 0) {
        /* The shared empty list: nothing to free, whether or not the caller frees it too. */
        LogError("Error", __FILE__, __LINE__, "%s", empty_message);
        return NULL;
    }
    // With two names, the second step leaves taken at 2 and cursor NULL, so the third call frees
    // the list and leaves out untouched. The caller's old pointer is dead from then on and must
    // not go to FreeList.
    if (list->taken == list->total || list->cursor == NULL) {
        list_Delete(list);
        return NULL;
    }
    // Copies the full array and not just the text, so out needs all CFGINI_TEXT_MAX bytes even for
    // a short name.
    memcpy(out, list->cursor->name, sizeof(list->cursor->name));
    list->cursor = list->cursor->next;
    list->taken++;
    return list;
}

// config is only checked, never read: names added to the file during the walk do not appear. If
// config or name is NULL the result is NULL too, but the list is not freed and stays with the
// caller.
cfgini_list *GetNextSection(cfgini_config *config, cfgini_list *list, char name[CFGINI_TEXT_MAX]) {
    if (config == NULL || list == NULL || name == NULL) {
        LogPrint("Err: %s %d", __FILE__, __LINE__);
        return NULL;
    }
    return NextName(list, name, "post->count == 0\n");
}

// Counts every line the section read returns, including those GetSectionFirstKey skips. Lines
// "a=1", "b" and "=2" count as 3, while the walk yields only "a".
int GetSectionKeyCount(cfgini_config *config, const char *section, int *count) {
    char *lines;

    if (count == NULL) {
        LogPrint("Err: %s %d", __FILE__, __LINE__);
        return __LINE__;
    }
    *count = 0;
    if (config == NULL || section == NULL) {
        LogPrint("Err: %s %d", __FILE__, __LINE__);
        return __LINE__;
    }
    lines = ReadSectionLines(config, section);
    if (lines == NULL) return __LINE__;
    *count = CountTexts(lines);
    __MemFree(lines, "GetSectionKeyCount", __LINE__);
    return 0;
}

// Builds the list for GetSectionNextKey under the same ownership rules as the section walk,
// keeping only the part of each line before its first '='.
cfgini_list *GetSectionFirstKey(cfgini_config *config, const char *section) {
    cfgini_list *list;
    char *lines;

    if (config == NULL || section == NULL) {
        LogPrint("Err: %s %d", __FILE__, __LINE__);
        return NULL;
    }
    if (section[0] == '\0') {
        LogPrint("Err: %s %d", __FILE__, __LINE__);
        return NULL;
    }
    lines = ReadSectionLines(config, section);
    if (lines == NULL) return NULL;
    list = list_New();
    if (list == NULL) {
        __MemFree(lines, "GetSectionFirstKey", __LINE__);
        return NULL;
    }
    for (const char *line = lines; *line != '\0'; line += strlen(line) + 1) {
        char key[CFGINI_TEXT_MAX];
        const char *equal = strchr(line, '=');
        size_t length;

        if (equal == NULL) {
            // A line without '=' is logged and skipped; the rest of the section is still listed.
            LogError("Error", __FILE__, __LINE__, "\t = not found");
            continue;
        }
        length = (size_t)(equal - line);
        if (length == 0) continue;
        // The key needs room for its NUL, so a key that fills the array fails the whole list
        // instead of being shortened.
        if (length >= sizeof(key)) {
            LogPrint("Err: %s %d", __FILE__, __LINE__);
            list_Delete(list);
            __MemFree(lines, "GetSectionFirstKey", __LINE__);
            return NULL;
        }
        // The key is cut out in a separate array because the loop still needs the line intact: its
        // strlen has to step over the value as well.
        memcpy(key, line, length);
        key[length] = '\0';
        if (list_AddItem(list, key) != 0) {
            list_Delete(list);
            __MemFree(lines, "GetSectionFirstKey", __LINE__);
            return NULL;
        }
    }
    __MemFree(lines, "GetSectionFirstKey", __LINE__);
    return list_Done(list);
}

cfgini_list *GetSectionNextKey(cfgini_config *config, const char *section, cfgini_list *list,
                               char key[CFGINI_TEXT_MAX]) {
    if (config == NULL || section == NULL || list == NULL || key == NULL) {
        LogPrint("Err: %s %d", __FILE__, __LINE__);
        return NULL;
    }
    return NextName(list, key, " error 2");
}
