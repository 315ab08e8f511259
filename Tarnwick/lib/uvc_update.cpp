/* The camera-name path of the update: the camera is found among Media Foundation's video capture
   sources by its friendly name, activated, and sent the extension unit's update control through
   its kernel-streaming topology. Everything runs on the GUI thread. */
#include "update_mode.h"

#include <module_common.h>

#include <ks.h>
#include <ksproxy.h>
#include <mfapi.h>
#include <mfidl.h>
#include <mfreadwrite.h>
#include <objbase.h>
#include <vidcap.h>

#include <stdio.h>
#include <string.h>

/* {6C1D2018-6311-4A2E-BA2C-6890EB334016} */
const GUID xu_update_set = {0x6C1D2018, 0x6311, 0x4A2E, {0xBA, 0x2C, 0x68, 0x90, 0xEB, 0x33, 0x40, 0x16}};

// State shared by the functions below, valid between get_uvc_dev and release_uvc_dev. The
// enumeration fills g_attributes, g_devices and g_count; the name, link and init functions index
// into g_devices; init_uvc sets g_source, which run_xu_cmd needs. An index has a meaning only
// within one enumeration.
static IMFAttributes *g_attributes;
static IMFActivate **g_devices;
static UINT32 g_count;
static IMFMediaSource *g_source;
static IMFSourceReader *g_reader;
static WCHAR *g_name_text;
// The ANSI copies outlive release_uvc_dev, which frees the wide text only; they hold the result of
// the last lookup.
static char g_name[UVC_NAME_LEN];
static char g_link[UVC_NAME_LEN];
// Set once Media Foundation has started. release_uvc_dev leaves it alone, so later enumerations
// skip the start-up.
static int g_started;

static void log_failure(const char *function, const char *step, HRESULT hr) {
    LogPrint("info: Function: %s, %s failed, Error code: 0x%.2x \n", function, step, (unsigned)hr);
}

UINT32 uvc_dev_count(void) {
    return g_count;
}
const char *uvc_last_name(void) {
    return g_name;
}
const char *uvc_last_link(void) {
    return g_link;
}

/* A wide text into an ANSI buffer of UVC_NAME_LEN bytes. */
static void to_ansi(const WCHAR *wide, char out[UVC_NAME_LEN]) {
    memset(out, 0, UVC_NAME_LEN);
    if (wide == NULL) return;
    // The length -1 converts the terminator too. The call returns 0 when the result does not fit,
    // so a text needing more than 259 bytes before its terminator becomes empty instead of being
    // cut short.
    if (WideCharToMultiByte(CP_ACP, 0, wide, -1, out, UVC_NAME_LEN, NULL, NULL) == 0) out[0] = '\0';
    out[UVC_NAME_LEN - 1] = '\0';
}

HRESULT get_uvc_dev(void) {
    HRESULT hr;

    // Drops the previous enumeration first; the calls below overwrite the global pointers, and the
    // old objects would otherwise leak.
    release_uvc_dev();
    if (!g_started) {
        hr = CoInitializeEx(NULL, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
        // RPC_E_CHANGED_MODE means that the thread already runs COM in the other threading model,
        // so it is not logged. Other failures are logged without stopping here; the result of
        // MFStartup decides.
        if (FAILED(hr) && hr != RPC_E_CHANGED_MODE) log_failure("get_uvc_dev", "CoInitializeEx", hr);
        hr = MFStartup(MF_VERSION, MFSTARTUP_FULL);
        if (FAILED(hr)) {
            log_failure("get_uvc_dev", "MFStartup", hr);
            return hr;
        }
        // Reached only after a successful start, so a failed one is tried again on the next call.
        g_started = 1;
    }
    hr = MFCreateAttributes(&g_attributes, 1);
    if (FAILED(hr)) {
        log_failure("get_uvc_dev", "Create attribute store", hr);
        return hr;
    }
    // Restricts the enumeration to video capture sources; the source type attribute is what
    // MFEnumDeviceSources selects by.
    hr = g_attributes->SetGUID(MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE, MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_VIDCAP_GUID);
    if (FAILED(hr)) {
        log_failure("get_uvc_dev", "Video capture device SetGUID", hr);
        return hr;
    }
    hr = MFEnumDeviceSources(g_attributes, &g_devices, &g_count);
    if (FAILED(hr)) {
        log_failure("get_uvc_dev", "Device enumeration", hr);
        // A count of zero makes the index checks of the other functions refuse every index after a
        // failed enumeration.
        g_count = 0;
        return hr;
    }
    return S_OK;
}

HRESULT get_uvc_name(int index) {
    UINT32 length = 0;
    HRESULT hr;

    g_name[0] = '\0';
    // The negative test comes before the cast, and g_name is already empty here, so a refused
    // index cannot leave the previous camera's name behind.
    if (g_devices == NULL || index < 0 || (UINT32)index >= g_count) return E_INVALIDARG;
    // The last wide text is kept in a global, so it has to be freed before GetAllocatedString
    // stores a new pointer over it.
    if (g_name_text != NULL) {
        CoTaskMemFree(g_name_text);
        g_name_text = NULL;
    }
    hr = g_devices[index]->GetAllocatedString(MF_DEVSOURCE_ATTRIBUTE_FRIENDLY_NAME, &g_name_text, &length);
    if (FAILED(hr)) {
        log_failure("get_uvc_name", "Get video device friendly name", hr);
        return hr;
    }
    to_ansi(g_name_text, g_name);
    return S_OK;
}

HRESULT get_uvc_vidcap(int index) {
    WCHAR *link = NULL;
    UINT32 length = 0;
    HRESULT hr;

    g_link[0] = '\0';
    if (g_devices == NULL || index < 0 || (UINT32)index >= g_count) return E_INVALIDARG;
    hr = g_devices[index]->GetAllocatedString(MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_VIDCAP_SYMBOLIC_LINK, &link, &length);
    if (FAILED(hr)) {
        LogPrint("szVGUID %s", "");
        return hr;
    }
    to_ansi(link, g_link);
    CoTaskMemFree(link);
    return S_OK;
}

// Activates the source and then builds a reader on it, using the attribute store left by the
// enumeration. If the reader fails, g_source stays set, and the caller has to run release_uvc_dev
// to shut it down.
HRESULT init_uvc(int index) {
    HRESULT hr;

    if (g_devices == NULL || index < 0 || (UINT32)index >= g_count) return E_INVALIDARG;
    hr = g_devices[index]->ActivateObject(IID_IMFMediaSource, (void **)&g_source);
    if (FAILED(hr)) {
        log_failure("init_uvc", "Activating video device", hr);
        g_source = NULL;
        return hr;
    }
    hr = MFCreateSourceReaderFromMediaSource(g_source, g_attributes, &g_reader);
    if (FAILED(hr)) {
        log_failure("init_uvc", "Creating video source reader", hr);
        g_reader = NULL;
        return hr;
    }
    return S_OK;
}

// Can be called at any stage and repeatedly: each pointer is tested and then cleared. The
// activation objects are released before the array that holds them, and g_count is reset only
// after the loop that needs it.
void release_uvc_dev(void) {
    if (g_devices != NULL) {
        for (UINT32 i = 0; i < g_count; i++)
            if (g_devices[i] != NULL) g_devices[i]->Release();
        CoTaskMemFree(g_devices);
        g_devices = NULL;
    }
    g_count = 0;
    if (g_attributes != NULL) {
        g_attributes->Release();
        g_attributes = NULL;
    }
    if (g_reader != NULL) {
        g_reader->Release();
        g_reader = NULL;
    }
    if (g_source != NULL) {
        // Media Foundation expects whoever created a media source to shut it down; releasing the
        // reference alone is not enough. The reader, which uses the source, has been released just
        // before.
        g_source->Shutdown();
        g_source->Release();
        g_source = NULL;
    }
    if (g_name_text != NULL) {
        CoTaskMemFree(g_name_text);
        g_name_text = NULL;
    }
}

// Goes from the active source to its topology, from there to an instance of the node, and asks
// that instance for IKsControl, which carries the property request. Needs a successful activation
// by init_uvc. Each early exit releases just the interfaces obtained so far.
HRESULT run_xu_cmd(const GUID *set, ULONG node, ULONG id, ULONG flags, void *data, ULONG length, ULONG *returned) {
    IKsTopologyInfo *topology = NULL;
    IUnknown *instance = NULL;
    IKsControl *control = NULL;
    GUID node_type;
    KSP_NODE request;
    HRESULT hr;

    if (g_source == NULL || set == NULL || returned == NULL) return E_POINTER;
    hr = g_source->QueryInterface(IID_IKsTopologyInfo, (void **)&topology);
    if (FAILED(hr)) {
        log_failure("run_xu_cmd", "IMFMediaSource::QueryInterface(IKsTopologyInfo)", hr);
        return hr;
    }
    // The type itself is not used; the call finds out whether the node exists before an instance
    // is created.
    hr = topology->get_NodeType(node, &node_type);
    if (FAILED(hr)) {
        log_failure("run_xu_cmd", "IKsTopologyInfo->get_NodeType(...)", hr);
        topology->Release();
        return hr;
    }
    hr = topology->CreateNodeInstance(node, IID_IUnknown, (void **)&instance);
    if (FAILED(hr)) {
        log_failure("run_xu_cmd", "ks_topology_info->CreateNodeInstance(...)", hr);
        topology->Release();
        return hr;
    }
    hr = instance->QueryInterface(IID_IKsControl, (void **)&control);
    if (FAILED(hr)) {
        log_failure("run_xu_cmd", "ks_topology_info->QueryInterface(...)", hr);
        instance->Release();
        topology->Release();
        return hr;
    }
    memset(&request, 0, sizeof request);
    request.Property.Set = *set;
    request.Property.Id = id;
    request.Property.Flags = flags;
    request.NodeId = node;
    request.Reserved = 0;
    // KSP_NODE begins with a KSPROPERTY, which makes the cast valid; the full size passed along
    // tells the driver that the node id follows.
    hr = control->KsProperty((PKSPROPERTY)&request, sizeof request, data, length, returned);
    if (FAILED(hr)) log_failure("run_xu_cmd", "ks_control->KsProperty(...)", hr);
    control->Release();
    instance->Release();
    topology->Release();
    return hr;
}

/* 1 when a control's failure says the camera has no update unit: no node at the unit's id, or
   a node that knows neither the unit's property set nor its control. A failure of any other kind
   (the camera gone, a stalled or lost answer) may be the restart the control asks for. */
static int xu_unit_absent(HRESULT hr) {
    return hr == E_INVALIDARG || hr == HRESULT_FROM_WIN32(ERROR_SET_NOT_FOUND) ||
           hr == HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
}

// Finds the camera by exact, case-sensitive name, activates it and sends the control. Zero means
// that the control was sent or failed in a way a restart could explain, not that the camera
// confirmed it. Each exit after the enumeration releases the devices.
int uvc_run_update_cmd(const char *name) {
    // 255 stands for no match and cannot collide with a real index, because the search stops below
    // UVC_MAX_DEV, which is 32. A failed enumeration also leaves it in place and ends in the same
    // exit.
    int index = UVC_INDEX_NONE;
    unsigned char data[4] = {0x0F, 0x0F, 0x0F, 0x0F};
    ULONG returned = 0;
    HRESULT hr = E_FAIL;

    if (name == NULL) {
        LogPrint("%s %d\n", "uvc_run_update_cmd", __LINE__);
        return __LINE__;
    }
    LogPrint("uvc_name %s\n", name);
    if (SUCCEEDED(get_uvc_dev())) {
        for (UINT32 i = 0; i < g_count && i < UVC_MAX_DEV; i++) {
            if (FAILED(get_uvc_name((int)i))) continue;
            /* The last camera with that name wins. */
            if (strcmp(g_name, name) == 0) index = (int)i;
        }
    }
    LogPrint("uvc_index 0x%x\n", index);
    if (index == UVC_INDEX_NONE) {
        LogPrint("%s %d\n", "uvc_run_update_cmd", __LINE__);
        release_uvc_dev();
        return __LINE__;
    }
    if (FAILED(init_uvc(index))) {
        LogPrint("init_uvc error uvc_index=%d\n", index);
        release_uvc_dev();
        return __LINE__;
    }
    LogPrint("uvc_index %d\n", index);
    /* The camera restarts on the control, so a failed answer does not fail the command; a camera
       without the update unit does, as it never restarts. */
    for (int i = 0; i < 3; i++) {
        // Tried up to three times without a pause; hr keeps the result of the last try, and only
        // that one is judged after the loop.
        hr = run_xu_cmd(&xu_update_set, XU_UPDATE_NODE, XU_UPDATE_ID, KSPROPERTY_TYPE_SET | KSPROPERTY_TYPE_TOPOLOGY,
                        data, sizeof data, &returned);
        if (SUCCEEDED(hr)) {
            LogPrint("Found UVC extension unit\n");
            break;
        }
    }
    release_uvc_dev();
    // For example, three tries ending in ERROR_SET_NOT_FOUND return a line number, while three
    // ending in a device-gone error fall through to 0.
    if (FAILED(hr) && xu_unit_absent(hr)) {
        LogPrint("Err: %s %d %s has no update extension unit, ret=0x%.2x\n", "uvc_run_update_cmd", __LINE__, name,
                 (unsigned)hr);
        return __LINE__;
    }
    return 0;
}

int list_uvc_dev(uvc_dev_info *table) {
    if (table == NULL) return __LINE__;
    // The caller's table must have UVC_MAX_DEV rows. It is cleared before the enumeration, so a
    // failure leaves every row marked absent.
    memset(table, 0, sizeof(uvc_dev_info) * UVC_MAX_DEV);
    if (FAILED(get_uvc_dev())) {
        release_uvc_dev();
        return __LINE__;
    }
    LogPrint("Video Devices connected: noOfVideoDevices %d\n", (int)g_count);
    for (UINT32 i = 0; i < g_count && i < UVC_MAX_DEV; i++) {
        // A camera whose name cannot be read leaves its row absent rather than shifting the
        // others, so row numbers stay equal to enumeration indexes.
        if (FAILED(get_uvc_name((int)i))) continue;
        table[i].present = 1;
        snprintf(table[i].name, sizeof table[i].name, "%s", g_name);
        // The result can be ignored: g_link is emptied first, so a failure logs an empty link and
        // not the one of the previous camera.
        get_uvc_vidcap((int)i);
        LogPrint("%d: %s\n", (int)i, table[i].name);
        LogPrint("%d: %s\n", (int)i, g_link);
        LogPrint("%d: %s ready\n", (int)i, table[i].name);
    }
    release_uvc_dev();
    return 0;
}
