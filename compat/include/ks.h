/* Kernel-streaming property requests: the identifier record that names a property, the node form
   that addresses one node of a filter's topology, and the request flags. */
#pragma once
#include <minwindef.h>
#include <guiddef.h>

#ifndef COMPAT_KSIDENTIFIER_DEFINED
#define COMPAT_KSIDENTIFIER_DEFINED
/* A property, method or event: its set, its id within the set and the request flags. The 64-bit
   member only aligns the record, as the platform's declaration does. */
typedef struct {
  union {
    struct {
      GUID Set;
      ULONG Id;
      ULONG Flags;
    };
    LONGLONG Alignment;
  };
} KSIDENTIFIER, *PKSIDENTIFIER;
typedef KSIDENTIFIER KSPROPERTY, *PKSPROPERTY, KSMETHOD, *PKSMETHOD, KSEVENT, *PKSEVENT;

/* A property of one node of the filter's topology (flags carry KSPROPERTY_TYPE_TOPOLOGY). */
typedef struct {
  KSPROPERTY Property;
  ULONG NodeId;
  ULONG Reserved;
} KSP_NODE, *PKSP_NODE;
#ifdef __cplusplus
static_assert(sizeof(KSIDENTIFIER) == 24, "KSIDENTIFIER is 24 bytes");
static_assert(sizeof(KSP_NODE) == 32, "KSP_NODE is 32 bytes");
static_assert(offsetof(KSP_NODE, NodeId) == 24, "KSP_NODE.NodeId follows the property");
#endif
#endif

#define KSPROPERTY_TYPE_GET 0x00000001u
#define KSPROPERTY_TYPE_SET 0x00000002u
#define KSPROPERTY_TYPE_SETSUPPORT 0x00000100u
#define KSPROPERTY_TYPE_BASICSUPPORT 0x00000200u
#define KSPROPERTY_TYPE_RELATIONS 0x00000400u
#define KSPROPERTY_TYPE_SERIALIZESET 0x00000800u
#define KSPROPERTY_TYPE_TOPOLOGY 0x10000000u

#ifndef KSPROPERTY_SUPPORT_GET
#define KSPROPERTY_SUPPORT_GET 0x00000001
#endif
#ifndef KSPROPERTY_SUPPORT_SET
#define KSPROPERTY_SUPPORT_SET 0x00000002
#endif
