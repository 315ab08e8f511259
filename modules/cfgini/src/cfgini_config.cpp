/* Opening a file and reading and writing single keys and sections. */
#include "cfgini_internal.h"

#include <stdio.h>

// Keeps a handle that holds nothing but the path of an INI file and does each read or write
// through the Windows private-profile functions, so no file stays open between calls. OpenConfig
// refuses a missing file or a path it cannot copy, and CloseConfig only frees the handle. Both
// setters end in WriteKey, which can insist that the key is already there. The int operations
// return 0 on success and the failing source line otherwise, so only zero versus non-zero has a
// lasting meaning.
cfgini_config *OpenConfig(const char *path) {
    cfgini_config *config;

    if (path == NULL || path[0] == '\0') {
        LogPrint("Err: %s %d", __FILE__, __LINE__);
        return NULL;
    }
    /* Only an existing file is opened; writes may add sections and keys to it later. */
    if (IsFileExist(path) != 0) {
        LogPrint("Err: %s %d", __FILE__, __LINE__);
        return NULL;
    }
    config = (cfgini_config *)__MemAlloc(sizeof(*config), "OpenConfig", __LINE__);
    if (config == NULL) {
        LogPrint("Err: %s %d", __FILE__, __LINE__);
        return NULL;
    }
    if (CopyText(config->path, sizeof(config->path), path, "OpenConfig") != 0) {
        __MemFree(config, "OpenConfig", __LINE__);
        return NULL;
    }
    return config;
}

// Nothing is left to flush, since the handle holds only a path; a NULL handle counts as closed and
// also gives 0.
int CloseConfig(cfgini_config *config) {
    if (config != NULL) __MemFree(config, "CloseConfig", __LINE__);
    return 0;
}

int GetKeyString(cfgini_config *config, const char *section, const char *key, char value[CFGINI_TEXT_MAX]) {
    /* One byte more than the caller's buffer shows whether the value fits it. */
    char text[CFGINI_TEXT_MAX + 1];
    DWORD length;

    if (config == NULL || section == NULL || key == NULL || value == NULL) {
        LogPrint("Err: %s %d", __FILE__, __LINE__);
        return __LINE__;
    }
    // The marker comes back only when the section or key is missing. A key that is present but
    // empty gives length 0 instead and succeeds with an empty string.
    length = GetPrivateProfileStringA(section, key, CFGINI_ABSENT_STRING, text, sizeof(text), config->path);
    if (strcmp(text, CFGINI_ABSENT_STRING) == 0) {
        LogPrint("GetPrivateProfileString failed !\n");
        return __LINE__;
    }
    // A cut value returns the buffer size minus one. With a limit of 260 the buffer has 261 bytes:
    // 259 characters pass, while 260 or more return 260 and fail, leaving the caller's buffer
    // untouched.
    if (length >= CFGINI_TEXT_MAX) {
        LogPrint("Err: %s %d value of %s longer than %d\n", "GetKeyString", __LINE__, key, CFGINI_TEXT_MAX - 1);
        return __LINE__;
    }
    memcpy(value, text, (size_t)length + 1);
    return 0;
}

int GetKeyNumber(cfgini_config *config, const char *section, const char *key, int *value) {
    UINT number;

    if (config == NULL || section == NULL || key == NULL || value == NULL) {
        LogPrint("Err: %s %d", __FILE__, __LINE__);
        return __LINE__;
    }
    number = GetPrivateProfileIntA(section, key, CFGINI_ABSENT_NUMBER, config->path);
    // The default doubles as the sign of a missing key, so that one number is reserved. This exit
    // logs nothing and leaves *value as it was.
    if (number == (UINT)CFGINI_ABSENT_NUMBER) return __LINE__;
    *value = (int)number;
    return 0;
}

/* Writes value; with always = 0 only over a key that exists and holds a non-empty value. */
static int WriteKey(cfgini_config *config, const char *section, const char *key, const char *value, int always) {
    if (!always) {
        char current[CFGINI_TEXT_MAX];
        DWORD length =
            GetPrivateProfileStringA(section, key, CFGINI_ABSENT_STRING, current, sizeof(current), config->path);
        // Length 0 means the key exists without a value; a missing key yields the non-empty marker
        // and is caught by the next test.
        if (length == 0) {
            LogPrint("Err: %s %d %s is empty\n", "WriteKey", __LINE__, key);
            return __LINE__;
        }
        if (strcmp(current, CFGINI_ABSENT_STRING) == 0) {
            LogPrint("Err: %s %d %s not found\n", "WriteKey", __LINE__, key);
            return __LINE__;
        }
    }
    if (!WritePrivateProfileStringA(section, key, value, config->path)) {
        LogPrint("Err: %s %d\n", "WriteKey", __LINE__);
        return __LINE__;
    }
    return 0;
}

// The NULL checks matter beyond crashes: the profile call takes a NULL value as an order to delete
// the key, and a NULL key as one to delete the section.
int SetKeyString(cfgini_config *config, const char *section, const char *key, const char *value, int always) {
    if (config == NULL || section == NULL || key == NULL || value == NULL) {
        LogPrint("Err: %s %d", __FILE__, __LINE__);
        return __LINE__;
    }
    return WriteKey(config, section, key, value, always);
}

int SetKeyNumber(cfgini_config *config, const char *section, const char *key, int value, int always) {
    // The longest 32-bit number, -2147483648, needs 11 characters and a NUL, so 16 bytes hold
    // every value.
    char text[16];

    if (config == NULL || section == NULL || key == NULL) {
        LogPrint("Err: %s %d", __FILE__, __LINE__);
        return __LINE__;
    }
    snprintf(text, sizeof(text), "%d", value);
    return WriteKey(config, section, key, text, always);
}

// Calling this for a section that already exists replaces its content, so the keys it held are
// lost.
int AddSection(cfgini_config *config, const char *section) {
    if (config == NULL || section == NULL) {
        LogPrint("Err: %s %d", __FILE__, __LINE__);
        return __LINE__;
    }
    /* The section's whole content becomes one comment line; the list of lines ends with an
       empty text, hence the second NUL. */
    if (!WritePrivateProfileSectionA(section, ";key=string\0", config->path)) {
        LogPrint("Err: %s %d\n", "AddSection", __LINE__);
        return __LINE__;
    }
    return 0;
}

int DeleteSection(cfgini_config *config, const char *section) {
    if (config == NULL || section == NULL) {
        LogPrint("Err: %s %d", __FILE__, __LINE__);
        return __LINE__;
    }
    // A NULL key makes the call remove the whole section with its keys.
    if (!WritePrivateProfileStringA(section, NULL, NULL, config->path)) {
        LogPrint("Err: %s %d\n", "DeleteSection", __LINE__);
        return __LINE__;
    }
    return 0;
}

// A NULL key must not get through here, because the same call would then delete the entire section
// rather than one key.
int DeleteKey(cfgini_config *config, const char *section, const char *key) {
    if (config == NULL || section == NULL || key == NULL) {
        LogPrint("Err: %s %d", __FILE__, __LINE__);
        return __LINE__;
    }
    if (!WritePrivateProfileStringA(section, key, NULL, config->path)) {
        LogPrint("Err: %s %d\n", "DeleteKey", __LINE__);
        return __LINE__;
    }
    return 0;
}
