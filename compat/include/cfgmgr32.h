/* The configuration manager's view of the device tree: device nodes by instance id, their
   parents, registry properties and device interface lists. Answered from the device-node store
   (compat/device_nodes.h); a node's handle (DEVINST) stays the same for the node's whole life. */
#pragma once
#include <minwindef.h>
#include <guiddef.h>
#include <winreg.h>

COMPAT_BEGIN_C

typedef DWORD CONFIGRET;
typedef DWORD DEVINST;
typedef DWORD DEVNODE;
typedef WCHAR *DEVINSTID_W;
typedef CHAR *DEVINSTID_A;

#define CR_SUCCESS 0x00000000u
#define CR_OUT_OF_MEMORY 0x00000002u
#define CR_INVALID_POINTER 0x00000003u
#define CR_INVALID_FLAG 0x00000004u
#define CR_INVALID_DEVNODE 0x00000005u
#define CR_INVALID_DEVINST CR_INVALID_DEVNODE
#define CR_NO_SUCH_DEVNODE 0x0000000Du
#define CR_NO_SUCH_DEVINST CR_NO_SUCH_DEVNODE
#define CR_FAILURE 0x00000013u
#define CR_BUFFER_SMALL 0x0000001Au
#define CR_INVALID_DEVICE_ID 0x0000001Eu
#define CR_INVALID_DATA 0x0000001Fu
#define CR_NO_SUCH_VALUE 0x00000025u
#define CR_INVALID_PROPERTY 0x00000035u

#define MAX_DEVICE_ID_LEN 200

#define CM_LOCATE_DEVNODE_NORMAL 0x00000000u
#define CM_LOCATE_DEVNODE_PHANTOM 0x00000001u

#define CM_GET_DEVICE_INTERFACE_LIST_PRESENT 0x00000000u
#define CM_GET_DEVICE_INTERFACE_LIST_ALL_DEVICES 0x00000001u

/* Device node registry properties: the SPDRP_ numbers plus one. */
#define CM_DRP_DEVICEDESC 0x00000001u
#define CM_DRP_HARDWAREID 0x00000002u
#define CM_DRP_COMPATIBLEIDS 0x00000003u
#define CM_DRP_SERVICE 0x00000005u
#define CM_DRP_CLASS 0x00000008u
#define CM_DRP_CLASSGUID 0x00000009u
#define CM_DRP_DRIVER 0x0000000Au
#define CM_DRP_FRIENDLYNAME 0x0000000Du
#define CM_DRP_ADDRESS 0x0000001Du

/* The node of a device instance id (compared without regard to case). NORMAL finds present
   nodes only, PHANTOM unplugged ones too. */
CONFIGRET WINAPI CM_Locate_DevNodeA(DEVINST *node, DEVINSTID_A id, ULONG flags);
CONFIGRET WINAPI CM_Locate_DevNodeW(DEVINST *node, DEVINSTID_W id, ULONG flags);
CONFIGRET WINAPI CM_Get_Parent(DEVINST *parent, DEVINST node, ULONG flags);

/* The node's instance id; lengths in characters, without the terminator for the size call. */
CONFIGRET WINAPI CM_Get_Device_ID_Size(PULONG length, DEVINST node, ULONG flags);
CONFIGRET WINAPI CM_Get_Device_IDA(DEVINST node, PSTR buffer, ULONG length, ULONG flags);
CONFIGRET WINAPI CM_Get_Device_IDW(DEVINST node, PWSTR buffer, ULONG length, ULONG flags);

/* A property of the node; length in bytes in and out (CR_BUFFER_SMALL with the size needed). */
CONFIGRET WINAPI CM_Get_DevNode_Registry_PropertyA(DEVINST node, ULONG property, PULONG type, PVOID buffer,
                                                   PULONG length, ULONG flags);
CONFIGRET WINAPI CM_Get_DevNode_Registry_PropertyW(DEVINST node, ULONG property, PULONG type, PVOID buffer,
                                                   PULONG length, ULONG flags);

/* The device paths of an interface class, of one device (id given) or of all, as a list of texts
   ended by an empty one; lengths in characters, the final terminator included. */
CONFIGRET WINAPI CM_Get_Device_Interface_List_SizeW(PULONG length, const GUID *interface_class, DEVINSTID_W id,
                                                    ULONG flags);
CONFIGRET WINAPI CM_Get_Device_Interface_ListW(const GUID *interface_class, DEVINSTID_W id, PWSTR buffer, ULONG length,
                                               ULONG flags);

COMPAT_END_C

#ifdef UNICODE
#define CM_Locate_DevNode CM_Locate_DevNodeW
#define CM_Get_Device_ID CM_Get_Device_IDW
#define CM_Get_DevNode_Registry_Property CM_Get_DevNode_Registry_PropertyW
#define CM_Get_Device_Interface_List_Size CM_Get_Device_Interface_List_SizeW
#define CM_Get_Device_Interface_List CM_Get_Device_Interface_ListW
#else
#define CM_Locate_DevNode CM_Locate_DevNodeA
#define CM_Get_Device_ID CM_Get_Device_IDA
#define CM_Get_DevNode_Registry_Property CM_Get_DevNode_Registry_PropertyA
#endif
